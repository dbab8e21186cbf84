/*
 * Returns the addresses of this unit's own copies of the shared style sheets, in the style
 * header's order, followed by msgbox's PROGRESS_BAR_STYLE. This lets them be compared with the
 * copies that other units hold.
 */
#include "gui_common/gui_style.h"
#include "gui_common/msgbox.h"
#include "style_copies.h"

using namespace OrvakElec::HandheldGui;

std::vector<const QString*> styleCopiesOfAnotherUnit()
{
    return {
        &CONTENT_BAR_STYLE,
        &BORDER_LBL_STYLE,
        &MOD_WIDGET_STYLE,
        &PRESSED_WIDGET_BTN_STYLE,
        &UNPRESSED_WIDGET_BTN_STYLE,
        &WIDGET_LBL_STYLE,
        &WIDGET_LBL_BOLD_STYLE,
        &WIDGET_COMBO_STYLE,
        &WIDGET_GROUP_STYLE,
        &WIDGET_GROUP_STYLE_HIDDEN_BORDER,
        &WIDGET_NO_EDIT_STYLE_GRAY,
        &WIDGET_EDIT_STYLE,
        &WIDGET_EDIT_STYLE_GRAY,
        &WIDGET_EDIT_LARGE_STYLE,
        &LIST_STYLE,
        &LIST_STEPS_STYLE,
        &WIDGET_CHECKBOX_BLUE_ICON,
        &PROGRESS_BAR_STYLE,
    };
}
