// The about screen: the product picture and the model name with the program's version.
#pragma once

#include "gui_portable/iguiscreen.h"

class QLabel;
class QWidget;

namespace OrvakElec::HandheldGui {

class MainWindow;

class aboutScreen final : public IGuiScreen {
public:
    aboutScreen(QWidget* parent, std::vector<STATE> states);
    ~aboutScreen() override;

    void update_from_config(STATE state) override;
    void show() override;
    void hide() override;

private:
    MainWindow* m_mainWindow;
    QLabel* m_picture;  // children of the main window
    QLabel* m_model;
};

}  // namespace OrvakElec::HandheldGui
