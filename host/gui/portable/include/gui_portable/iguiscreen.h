// One screen of the front panel: its widgets are children of the main window, and it is
// visible in the states of its set (dynamicLayout shows and hides it).
#pragma once

#include "gui_portable/state.h"

#include <QObject>

#include <utility>
#include <vector>

namespace OrvakElec::HandheldGui {

class IGuiScreen : public QObject {
public:
    explicit IGuiScreen(std::vector<STATE> states) : m_states(std::move(states)) {}
    ~IGuiScreen() override = default;

    // Re-reads the current channel's working copy and refreshes the widgets for `state`.
    virtual void update_from_config(STATE state) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;

    const std::vector<STATE>& states() const { return m_states; }
    bool holds(STATE state) const;

protected:
    STATE m_currentState = STATE_NONE;

private:
    const std::vector<STATE> m_states;
};

// Whether `state` is one of `states`.
bool holdsState(const std::vector<STATE>& states, STATE state);

}  // namespace OrvakElec::HandheldGui
