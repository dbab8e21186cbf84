// A screen that is not built yet: a label with its name, visible in its states; it reads and
// sends nothing.
#pragma once

#include "gui_portable/iguiscreen.h"

#include <QString>

class QLabel;
class QWidget;

namespace OrvakElec::HandheldGui {

class PlaceholderScreen final : public IGuiScreen {
public:
    PlaceholderScreen(QWidget* parent, std::vector<STATE> states, const QString& name);
    ~PlaceholderScreen() override;

    void update_from_config(STATE state) override;
    void show() override;
    void hide() override;

    const QString& name() const { return m_name; }

private:
    QString m_name;
    QLabel* m_label;  // child of the main window
};

}  // namespace OrvakElec::HandheldGui
