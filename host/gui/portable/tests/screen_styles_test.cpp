// The style sheets each screen unit holds for itself.
#include "buttonintf_style.h"
#include "mainwindow_style.h"
#include "screenabout_style.h"
#include "screenlist_style.h"
#include "screenpatterns_style.h"
#include "screenrfmod_style.h"
#include "screensystem_style.h"
#include "wdgethernet_style.h"
#include "wdgfuncbuttons_style.h"
#include "wdgrfmod_style.h"

#include "testsupport/style_sheet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace kavri::testsupport;

// Each case holds the constant's name as text, the constant itself and the whole sheet it is
// expected to equal. Adjacent string literals join at compile time, so a split such as "url(:/"
// followed by "arrow_up_list.png)" adds no character and reads as url(:/arrow_up_list.png).
// Spacing counts as written, including the two spaces before background-color in the tab button
// sheets and the two before the closing brace of ABOUT_LABEL_STYLE.
TEST(ScreenSheets, WholeTextsAreExact)
{
    // The tab button sheets come in pairs. The STYLE2 and STYLE3 versions differ only in border
    // width, 0px against 1px. Within each pair, the pressed one swaps white text on rgb(34, 132,
    // 173) for black text on rgb(230, 230, 230). Both scroll bar sheets carry the same expected
    // text, so changing one means changing the other here and in the last test.
    const std::vector<ExactSheet> cases = {
        {"MAIN_WINDOW_STYLE", MAIN_WINDOW_STYLE, "background-color: rgb(230, 230, 230);"},
        {"LIST_SCROLL_STYLE_LOCAL", LIST_SCROLL_STYLE_LOCAL,
         "QScrollBar:vertical{border:0px;background:#FFFFFF;width:48px;}QScrollBar::up-arrow{image:url(:/"
         "arrow_up_list.png);background:#2284AD;}QScrollBar::down-arrow{image:url(:/"
         "arrow_dn_list.png);background:#2284AD;}QScrollBar::handle:vertical{background:#2284AD;min-height:18px;margin:"
         "52px 3px;border-radius:3px;}QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}"},
        {"FUNC_WIDGET_STYLE", FUNC_WIDGET_STYLE,
         "border:0px solid rgb(34, 132, 173); background-color: rgb(34, 132, 173);color:white;font-family:'Segoe "
         "UI';font-weight:bold;font-size:21px;"},
        {"UNPRESSED_TAB_BTN_STYLE2", UNPRESSED_TAB_BTN_STYLE2,
         "QPushButton{border: 0px solid rgb(34, 132, 173); color: rgb(255, 255, 255);  background-color: rgb(34, 132, "
         "173); font-family:'Segoe UI';font-weight:DemiBold; font-size:21px}"},
        {"PRESSED_TAB_BTN_STYLE2", PRESSED_TAB_BTN_STYLE2,
         "QPushButton{border: 0px solid rgb(34, 132, 173); color: rgb(0, 0, 0);  background-color: rgb(230, 230, 230); "
         "font-family:'Segoe UI';font-weight:DemiBold; font-size:21px}"},
        {"ABOUT_LABEL_STYLE", ABOUT_LABEL_STYLE,
         "QLabel {   border:1px solid #2284AD; border-radius: 9px;   background-color: rgba(255, 255, 255, 0); "
         "color:black;   font-family:'Segoe UI';font-weight:500;font-size:18px;text-align:center;padding-left: 5;  }"},
        {"WIDGET_BRD_STYLE", WIDGET_BRD_STYLE,
         "border 1px; background-color: rgb(0, 0, 0);font-family:'Segoe UI';font-weight:400;font-size:20px;"},
        {"UNPRESSED_TAB_BTN_STYLE3", UNPRESSED_TAB_BTN_STYLE3,
         "QPushButton{border: 1px solid rgb(34, 132, 173); color: rgb(255, 255, 255);  background-color: rgb(34, 132, "
         "173); font-family:'Segoe UI';font-weight:DemiBold; font-size:21px}"},
        {"PRESSED_TAB_BTN_STYLE3", PRESSED_TAB_BTN_STYLE3,
         "QPushButton{border: 1px solid rgb(34, 132, 173); color: rgb(0, 0, 0);  background-color: rgb(230, 230, 230); "
         "font-family:'Segoe UI';font-weight:DemiBold; font-size:21px}"},
        {"PATTERN_SCROLL_STYLE_LOCAL", PATTERN_SCROLL_STYLE_LOCAL,
         "QScrollBar:vertical{border:0px;background:#FFFFFF;width:48px;}QScrollBar::up-arrow{image:url(:/"
         "arrow_up_list.png);background:#2284AD;}QScrollBar::down-arrow{image:url(:/"
         "arrow_dn_list.png);background:#2284AD;}QScrollBar::handle:vertical{background:#2284AD;min-height:18px;margin:"
         "52px 3px;border-radius:3px;}QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}"},
    };
    // All ten cases go to expectSheets in this one call, and each case's first field is the
    // constant's name spelled out as text.
    expectSheets(cases);
}

// Each case gives the pieces the sheet is written from rather than one whole text. Selector
// openers such as "QStatusBar{", groups of declarations and each closing "}" stand as separate
// entries, in the order they come in the sheet.
TEST(ScreenSheets, RuleByRuleTextsHoldTheirDeclarations)
{
    // The paired sheets differ in few places. For the mod buttons, pressed changes the gradient
    // stops from rgb(205,205,205)/rgb(250,250,250) to rgb(130,243,255)/rgb(90,195,255) and
    // font-weight from 400 to 500, and keeps the same disabled block. The apply/cancel buttons
    // differ the same way. The system buttons differ in gradient and in border-radius, 0px pressed
    // against 1px. WIDGET_COMBO_STYLE_BIG2 and ETH_WIDGET_COMBO_STYLE share every piece except
    // left padding (43px against 3px), weight (500 against 450) and size (24px against 22px).
    const std::vector<DeclaredSheet> cases = {
        {"WIDGET_LBL_BOLD2_STYLE",
         WIDGET_LBL_BOLD2_STYLE,
         {"border:0px; background-color: rgb(230, 230, 230);",
          "color:black; font-family:'Segoe UI'; font-weight:bold; font-size:20px;"}},
        {"STATUS_BAR_STYLE",
         STATUS_BAR_STYLE,
         {"QStatusBar{", "padding-left:0px; background:rgb(34,132,173); color:white;",
          "font-family:'Segoe UI'; font-weight:500; font-size:20px;", "}", "QStatusBar::item{",
          "border:0px solid white;", "}"}},
        {"STATUS_BAR_LABEL_STYLE",
         STATUS_BAR_LABEL_STYLE,
         {"QLabel{", "border:0px solid #2284AD; background-color: rgb(34, 132, 173);",
          "color:white; font-family:'Segoe UI'; font-weight:normal; font-size:25px; text-align:center; "
          "padding-bottom:0;",
          "}"}},
        {"UNPRESSED_MOD_BTN_STYLE",
         UNPRESSED_MOD_BTN_STYLE,
         {"QPushButton{", "border:0px rgb(34, 132, 173); border-radius:3px; border-style:outset;",
          "background:qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 rgb(205,205,205), stop:1 rgb(250,250,250));",
          "color:black; font-family:'Segoe UI'; font-weight:400; font-size:18px;", "}", "QPushButton:disabled {",
          "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(200, 200, 200), stop:1 rgb(160, 160, 160));",
          "color: rgb(120, 120, 120);", "border: 0px solid rgb(180, 180, 180);", "}"}},
        {"PRESSED_MOD_BTN_STYLE",
         PRESSED_MOD_BTN_STYLE,
         {"QPushButton{", "border:0px rgb(34, 132, 173); border-radius:3px; border-style:outset;",
          "background:qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 rgb(130,243,255), stop:1 rgb(90,195,255));",
          "color:black; font-family:'Segoe UI'; font-weight:500; font-size:18px;", "}", "QPushButton:disabled {",
          "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(200, 200, 200), stop:1 rgb(160, 160, 160));",
          "color: rgb(120, 120, 120);", "border: 0px solid rgb(180, 180, 180);", "}"}},
        {"WIDGET_COMBO_STYLE_BIG2",
         WIDGET_COMBO_STYLE_BIG2,
         {"QComboBox {",
          "border: 1px rgb(34, 132, 173);",
          "border-radius: 5px;",
          "border-style: outset;",
          "padding: 1px 18px 1px 43px;",
          "background-color: rgb(255, 255, 255);",
          "color: black;",
          "font-family: 'Segoe UI';",
          "font-weight: 500;",
          "font-size: 24px;",
          "background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,",
          "stop: 0 rgba(200, 200, 200, 255),",
          "stop: 0.8 rgba(255, 255, 255, 255));",
          "}",
          "QComboBox::down-arrow {",
          "image: url(:/arrow_dn.png);",
          "}",
          "QComboBox::drop-down {",
          "subcontrol-origin: padding;",
          "subcontrol-position: top right;",
          "width: 25px;",
          "border-left-width: 1px;",
          "border-left-color: darkgray;",
          "border-left-style: solid;",
          "border-top-right-radius: 3px;",
          "border-bottom-right-radius: 3px;",
          "}",
          "QComboBox QAbstractItemView {",
          "border: 2px solid darkgray;",
          "selection-background-color: qlineargradient(",
          "x1:0, y1:0, x2:0, y2:1,",
          "stop:0 rgb(130, 243, 255),",
          "stop:1 rgb(90, 195, 255)",
          ");",
          "}"}},
        {"DISABLED_WIDGET_COMBO_STYLE",
         DISABLED_WIDGET_COMBO_STYLE,
         {"QComboBox {", "border:1px solid rgb(34,132,173); border-radius:5px;",
          "padding:1px 18px 1px 3px; background:white; color:rgb(170,170,170);",
          "font-family:'Segoe UI'; font-size:22px; }"}},
        {"PRESSED_SYS_BTN_STYLE",
         PRESSED_SYS_BTN_STYLE,
         {"QPushButton {", "border: 1px rgb(34, 132, 173);", "border-radius: 0px;", "border-style: outset;",
          "background: qlineargradient(x1:0, y1:0, x2:0, y2:1,", "stop:0 rgb(130, 243, 255),",
          "stop:1 rgb(90, 195, 255));", "color: black;", "font-family: 'Segoe UI';", "font-weight: 500;",
          "font-size: 16px;", "}"}},
        {"UNPRESSED_SYS_BTN_STYLE",
         UNPRESSED_SYS_BTN_STYLE,
         {"QPushButton {", "border: 1px rgb(34, 132, 173);", "border-radius: 1px;", "border-style: outset;",
          "background: qlineargradient(x1:0, y1:0, x2:0, y2:1,", "stop:0 rgb(205, 205, 205),",
          "stop:1 rgb(250, 250, 250));", "color: black;", "font-family: 'Segoe UI';", "font-weight: 500;",
          "font-size: 16px;", "}"}},
        {"ETH_WIDGET_LBL_STYLE",
         ETH_WIDGET_LBL_STYLE,
         {"border: 0px;", "background-color: rgb(230, 230, 230);", "color: black;", "font-family: 'Segoe UI';",
          "font-weight: 500;", "font-size: 22px;"}},
        {"ETH_WIDGET_EDIT_STYLE",
         ETH_WIDGET_EDIT_STYLE,
         {"padding: 0px 0px 0px 2px;", "border: 1px rgb(34, 132, 173);", "border-radius: 5px;", "border-style: outset;",
          "background-color: white;", "color: black;", "font-family: 'Segoe UI';", "font-weight: 450;",
          "font-size: 22px;"}},
        {"ETH_WIDGET_NO_EDIT_STYLE",
         ETH_WIDGET_NO_EDIT_STYLE,
         {"padding: 0px 0px 0px 2px;", "border: 1px rgb(34, 132, 173);", "border-radius: 5px;", "border-style: outset;",
          "background-color: rgb(230, 230, 230);", "color: black;", "font-family: 'Segoe UI';", "font-weight: 450;",
          "font-size: 22px;"}},
        {"ETH_WIDGET_COMBO_STYLE",
         ETH_WIDGET_COMBO_STYLE,
         {"QComboBox {",
          "border: 1px rgb(34, 132, 173);",
          "border-radius: 5px;",
          "border-style: outset;",
          "padding: 1px 18px 1px 3px;",
          "background-color: rgb(255, 255, 255);",
          "color: black;",
          "font-family: 'Segoe UI';",
          "font-weight: 450;",
          "font-size: 22px;",
          "background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,",
          "stop: 0 rgba(200, 200, 200, 255),",
          "stop: 0.8 rgba(255, 255, 255, 255));",
          "}",
          "QComboBox::down-arrow {",
          "image: url(:/arrow_dn.png);",
          "}",
          "QComboBox::drop-down {",
          "subcontrol-origin: padding;",
          "subcontrol-position: top right;",
          "width: 25px;",
          "border-left-width: 1px;",
          "border-left-color: darkgray;",
          "border-left-style: solid;",
          "border-top-right-radius: 3px;",
          "border-bottom-right-radius: 3px;",
          "}",
          "QComboBox QAbstractItemView {",
          "border: 2px solid darkgray;",
          "selection-background-color: qlineargradient(",
          "x1:0, y1:0, x2:0, y2:1,",
          "stop:0 rgb(130, 243, 255),",
          "stop:1 rgb(90, 195, 255)",
          ");",
          "}"}},
        {"UNPRESSED_APPLY_CANCEL_CHANGES_BTN_STYLE",
         UNPRESSED_APPLY_CANCEL_CHANGES_BTN_STYLE,
         {"QPushButton {", "border: 0px rgb(34, 132, 173);", "border-radius: 3px;", "border-style: outset;",
          "background: qlineargradient(x1:0, y1:0, x2:0, y2:1,", "stop:0 rgb(205, 205, 205),",
          "stop:1 rgb(250, 250, 250));", "color: black;", "font-family: 'Segoe UI';", "font-weight: 400;",
          "font-size: 18px;", "}"}},
        {"PRESSED_APPLY_CANCEL_CHANGES_BTN_STYLE",
         PRESSED_APPLY_CANCEL_CHANGES_BTN_STYLE,
         {"QPushButton {", "border: 0px rgb(34, 132, 173);", "border-radius: 3px;", "border-style: outset;",
          "background: qlineargradient(x1:0, y1:0, x2:0, y2:1,", "stop:0 rgb(130, 243, 255),",
          "stop:1 rgb(90, 195, 255));", "color: black;", "font-family: 'Segoe UI';", "font-weight: 500;",
          "font-size: 18px;", "}"}},
    };
    // All fifteen cases go to expectSheets in this one call. ETH_WIDGET_EDIT_STYLE and
    // ETH_WIDGET_NO_EDIT_STYLE share every piece except the background, white against rgb(230,
    // 230, 230).
    expectSheets(cases);
}

// The list and pattern screens each hold their own scroll bar sheet. This test ties the two
// together, so an edit made to only one of them fails here even if its exact text in the first
// test has been updated to match.
TEST(ScreenSheets, ListAndPatternScrollBarsLookAlike)
{
    EXPECT_EQ(LIST_SCROLL_STYLE_LOCAL, PATTERN_SCROLL_STYLE_LOCAL);
}

}  // namespace
