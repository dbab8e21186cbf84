/*
 * Two kinds of tab button, the main tab bar's and the modulation panel's, built alike by one
 * helper: each keeps the states it stands for, and toggleButton gives it the pressed style
 * whenever the state passed in is one of them, the unpressed style otherwise.
 */
#include "gui_portable/buttonintf.h"

#include "buttonintf_style.h"
#include "gui_portable/iguiscreen.h"

#include <utility>

namespace OrvakElec::HandheldGui {
namespace {

// Caps the size at w by h and applies the style the caller passes, which is the unpressed style of
// that button's kind.
void shapeTab(QPushButton* button, const QString& text, int w, int h, const QString& style)
{
    button->setMaximumSize(w, h);
    button->setBaseSize(w, h);
    button->setText(text);
    button->setStyleSheet(style);
    button->setFlat(true);
}

}  // namespace

IntfButton::IntfButton(QWidget* parent, std::vector<STATE> states, const QString& text, int w, int h)
    : QPushButton(parent), m_states(std::move(states))
{
    shapeTab(this, text, w, h, UNPRESSED_TAB_BTN_STYLE2);
    setFocusPolicy(Qt::NoFocus);
}

IntfButton::~IntfButton() = default;

void IntfButton::toggleButton(STATE state)
{
    setStyleSheet(holdsState(m_states, state) ? PRESSED_TAB_BTN_STYLE2 : UNPRESSED_TAB_BTN_STYLE2);
}

// Unlike IntfButton, this kind keeps the default focus policy.
IntfButtonMod::IntfButtonMod(QWidget* parent, std::vector<STATE> states, const QString& text, int w, int h)
    : QPushButton(parent), m_states(std::move(states))
{
    shapeTab(this, text, w, h, UNPRESSED_TAB_BTN_STYLE3);
}

IntfButtonMod::~IntfButtonMod() = default;

void IntfButtonMod::toggleButton(STATE state)
{
    setStyleSheet(holdsState(m_states, state) ? PRESSED_TAB_BTN_STYLE3 : UNPRESSED_TAB_BTN_STYLE3);
}

}  // namespace OrvakElec::HandheldGui
