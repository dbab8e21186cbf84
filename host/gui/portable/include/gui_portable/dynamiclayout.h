// The screen switcher: builds every screen once and shows those of the current state.
#pragma once

#include "gui_portable/iguiscreen.h"
#include "gui_portable/state.h"

#include <memory>
#include <vector>

class QWidget;

namespace OrvakElec::HandheldGui {

class dynamicLayout final {
public:
    // Builds the screens, each with the main window as parent.
    explicit dynamicLayout(QWidget* parent);
    ~dynamicLayout();
    dynamicLayout(const dynamicLayout&) = delete;
    dynamicLayout& operator=(const dynamicLayout&) = delete;

    // Shows the screens whose states hold `state` and hides the others, in order.
    void setScreen(STATE state);
    void update_from_config(STATE state);
    // Start-up fill of every screen, then setScreen.
    void postInit(STATE state);

    const std::vector<std::unique_ptr<IGuiScreen>>& screens() const { return m_screens; }

private:
    std::vector<std::unique_ptr<IGuiScreen>> m_screens;
};

}  // namespace OrvakElec::HandheldGui
