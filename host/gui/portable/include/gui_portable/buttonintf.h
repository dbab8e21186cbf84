// Tab buttons: IntfButton in the tab bar, IntfButtonMod in the modulation panel. Each looks
// pressed while the current state is one of its states.
#pragma once

#include "gui_portable/state.h"

#include <QPushButton>
#include <QString>

#include <vector>

namespace OrvakElec::HandheldGui {

class IntfButton final : public QPushButton {
    Q_OBJECT

public:
    IntfButton(QWidget* parent, std::vector<STATE> states, const QString& text, int w, int h);
    ~IntfButton() override;

    void toggleButton(STATE state);
    const std::vector<STATE>& states() const { return m_states; }

private:
    std::vector<STATE> m_states;
};

class IntfButtonMod final : public QPushButton {
    Q_OBJECT

public:
    IntfButtonMod(QWidget* parent, std::vector<STATE> states, const QString& text, int w, int h);
    ~IntfButtonMod() override;

    void toggleButton(STATE state);
    const std::vector<STATE>& states() const { return m_states; }

private:
    std::vector<STATE> m_states;
};

}  // namespace OrvakElec::HandheldGui
