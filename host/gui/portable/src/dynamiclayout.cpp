/*
 * Builds the screens in a fixed order and passes each state change on to them. setScreen shows
 * every screen that holds the state and hides the rest, update_from_config hands the state to each
 * screen, and postInit runs the system and CW screens' own late setup before doing both. A table
 * entry with no builder would become a placeholder that carries its name and states; the about
 * screen is added last, after the table.
 */
#include "gui_portable/dynamiclayout.h"

#include "gui_portable/screenabout.h"
#include "gui_portable/screenlist.h"
#include "gui_portable/screenpatterns.h"
#include "gui_portable/screenplaceholder.h"
#include "gui_portable/screenrfmod.h"
#include "gui_portable/screenrunmod.h"
#include "gui_portable/screensweep.h"
#include "gui_portable/screensystem.h"

#include <memory>
#include <utility>

namespace OrvakElec::HandheldGui {
namespace {

// Fits a screen type to the table's function-pointer shape, so each entry can name its
// constructor.
template <typename Screen>
std::unique_ptr<IGuiScreen> makeScreen(QWidget* parent, std::vector<STATE> states)
{
    return std::make_unique<Screen>(parent, std::move(states));
}

}  // namespace

dynamicLayout::dynamicLayout(QWidget* parent)
{
    // In this order; the screens not built yet stand as placeholders with their names and states.
    const struct {
        const char* name;
        std::vector<STATE> states;
        std::unique_ptr<IGuiScreen> (*build)(QWidget*, std::vector<STATE>) = nullptr;
    } waiting[] = {
        {"rfmodScreen", {STATE_CW_MOD}, &makeScreen<rfmodScreen>},
        {"sweepScreen", {STATE_FRSW, STATE_PRSW}, &makeScreen<sweepScreen>},
        {"listScreen", {STATE_LIST_TABLE, STATE_LIST_FILES}, &makeScreen<listScreen>},
        {"patternScreen", {STATE_PATTERN_TABLE, STATE_PATTERN_FILES}, &makeScreen<patternScreen>},
        {"runmodeScreen", {STATE_RUN_MODE}, &makeScreen<runmodeScreen>},
        {"systemScreen", {STATE_SYSTEM}, &makeScreen<systemScreen>},
    };
    // m_screens keeps the table's order, and that order is the one in which show, hide and updates
    // later reach the screens.
    for (const auto& screen : waiting)
        m_screens.push_back(screen.build ? screen.build(parent, screen.states)
                                         : std::make_unique<PlaceholderScreen>(parent, screen.states,
                                                                               QString::fromLatin1(screen.name)));
    m_screens.push_back(std::make_unique<aboutScreen>(parent, std::vector<STATE>{STATE_ABOUT}));
}

dynamicLayout::~dynamicLayout() = default;

void dynamicLayout::setScreen(STATE state)
{
    // A state held by no screen hides them all; a state held by two screens shows both.
    for (const auto& screen : m_screens) {
        if (screen->holds(state))
            screen->show();
        else
            screen->hide();
    }
}

void dynamicLayout::update_from_config(STATE state)
{
    for (const auto& screen : m_screens) screen->update_from_config(state);
}

void dynamicLayout::postInit(STATE state)
{
    // Both casts are tried on every screen. The late setup runs before the config is read into the
    // screens, and showing comes last, so the chosen screen appears already filled.
    for (const auto& screen : m_screens) {
        if (auto* system = dynamic_cast<systemScreen*>(screen.get())) system->postInit();
        if (auto* cw = dynamic_cast<rfmodScreen*>(screen.get())) cw->postInit();
    }
    update_from_config(state);
    setScreen(state);
}

}  // namespace OrvakElec::HandheldGui
