/*
 * Checks whether a state is in a state list by linear search; used by screens and tab buttons.
 */
#include "gui_portable/iguiscreen.h"

#include <algorithm>

namespace OrvakElec::HandheldGui {

bool holdsState(const std::vector<STATE>& states, STATE state)
{
    return std::find(states.begin(), states.end(), state) != states.end();
}

bool IGuiScreen::holds(STATE state) const
{
    return holdsState(m_states, state);
}

}  // namespace OrvakElec::HandheldGui
