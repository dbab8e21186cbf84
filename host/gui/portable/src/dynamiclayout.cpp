#include "gui_portable/dynamiclayout.h"

#include "gui_portable/screenabout.h"
#include "gui_portable/screenplaceholder.h"
#include "gui_portable/screenrfmod.h"

namespace OrvakElec::HandheldGui {

dynamicLayout::dynamicLayout(QWidget* parent)
{
    // The screens not built yet stand as placeholders with their names and states.
    const struct {
        const char* name;
        std::vector<STATE> states;
    } waiting[] = {
        {"sweepScreen", {STATE_FRSW, STATE_PRSW}},
        {"listScreen", {STATE_LIST_TABLE, STATE_LIST_FILES}},
        {"patternScreen", {STATE_PATTERN_TABLE, STATE_PATTERN_FILES}},
        {"runmodeScreen", {STATE_RUN_MODE}},
        {"systemScreen", {STATE_SYSTEM}},
    };
    m_screens.push_back(std::make_unique<rfmodScreen>(parent, std::vector<STATE>{STATE_CW_MOD}));
    for (const auto& screen : waiting)
        m_screens.push_back(
            std::make_unique<PlaceholderScreen>(parent, screen.states, QString::fromLatin1(screen.name)));
    m_screens.push_back(std::make_unique<aboutScreen>(parent, std::vector<STATE>{STATE_ABOUT}));
}

dynamicLayout::~dynamicLayout() = default;

void dynamicLayout::setScreen(STATE state)
{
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
    // The system screen adds its own start-up fill here when it is built.
    for (const auto& screen : m_screens)
        if (auto* cw = dynamic_cast<rfmodScreen*>(screen.get())) cw->postInit();
    update_from_config(state);
    setScreen(state);
}

}  // namespace OrvakElec::HandheldGui
