/*
 * Checks the shared style-sheet strings, the keypad sheets, the keypad's numeric entry pattern and
 * the toast colours against fixed expected values. Sheets are compared either as whole text
 * (ExactSheet) or item by item (DeclaredSheet), and both kinds go through expectSheets. One test
 * pairs the constants with the copies returned by another unit and expects different addresses but
 * equal text. Another applies the check box sheet to a shown widget and counts indicator pixels
 * near the disc colours to tell which tick picture was drawn.
 */
#include "gui_common/gui_style.h"
#include "gui_common/msgbox.h"
#include "style_copies.h"
#include "toast_config.h"
#include "vkeyboard_style.h"

#include "testsupport/qt_test.h"
#include "testsupport/style_sheet.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QtTest/QTest>

#include <cstdlib>
#include <vector>

namespace {

using namespace kavri::testsupport;
namespace HandheldGui = OrvakElec::HandheldGui;

// Each case pairs a label used in failure messages with the constant and its whole expected text.
TEST(SharedSheets, WholeTextsAreExact)
{
    const std::vector<ExactSheet> cases = {
        {"CONTENT_BAR_STYLE", HandheldGui::CONTENT_BAR_STYLE,
         "border:0px solid #2284AD; background-color: rgb(230, 230, 230);color:black;font-family:'Segoe "
         "UI';font-weight:bold;font-size:21px;"},
        {"BORDER_LBL_STYLE", HandheldGui::BORDER_LBL_STYLE,
         "background-color: rgb(34, 132, 173);color:black;font-family:'Segoe UI';font-weight:regular;font-size:25px;"},
        {"MOD_WIDGET_STYLE", HandheldGui::MOD_WIDGET_STYLE,
         "border:0px solid #2284AD; background-color: rgb(34, 132, 173);color:white;font-family:'Segoe "
         "UI';font-weight: regular;font-size:21px;"},
        {"PRESSED_WIDGET_BTN_STYLE", HandheldGui::PRESSED_WIDGET_BTN_STYLE,
         "border: 0px rgb(34, 132, 173); border-radius: 3px; border-style:outset ;background: qlineargradient(x1:0, "
         "y1:0, x2:0, y2:1, stop:0 rgb(130, 243, 255), stop:1 rgb(90, 195, 255));color:black;font-family:'Segoe "
         "UI';font-weight:400;font-size:14px;"},
        {"UNPRESSED_WIDGET_BTN_STYLE", HandheldGui::UNPRESSED_WIDGET_BTN_STYLE,
         "QPushButton {border: 0px rgb(34, 132, 173);border-radius: 3px;border-style: outset;background: "
         "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(205,205,205), stop:1 rgb(250,250,250));color: "
         "black;font-family:'Segoe UI';font-weight:400;font-size:14px;}QPushButton:disabled {border: "
         "0px;border-radius: 3px;background: rgb(220,220,220);color: rgb(150,150,150);}"},
        {"WIDGET_LBL_STYLE", HandheldGui::WIDGET_LBL_STYLE,
         "border: 0px; background-color: rgb(230, 230, 230);color:black;font-family:'Segoe "
         "UI';font-weight:400;font-size:20px;"},
        {"WIDGET_LBL_BOLD_STYLE", HandheldGui::WIDGET_LBL_BOLD_STYLE,
         "border: 0px; background-color: rgb(230, 230, 230);color:black;font-family:'Segoe "
         "UI';font-weight:500;font-size:22px;"},
        {"WIDGET_GROUP_STYLE", HandheldGui::WIDGET_GROUP_STYLE,
         "QGroupBox{color: black; text-align:vcenter; font-family:'Segoe UI';font-weight:regular; font-size:20px; "
         "background-color: rgb(230, 230, 230);border: 3px solid #FFFFFF; border-style: double; margin-top: "
         "0.5em;}QGroupBox::title{top: -16px;left: 6px;}"},
        {"WIDGET_GROUP_STYLE_HIDDEN_BORDER", HandheldGui::WIDGET_GROUP_STYLE_HIDDEN_BORDER,
         "QGroupBox{ color: black; text-align:vcenter; font-family:'Segoe UI';font-weight:regular; font-size:20px; "
         "background-color: rgb(230, 230, 230);border: 0px solid #FFFFFF; border-style: double; margin-top: 0.5em; "
         "}QGroupBox::title{top: -16px;left: 6px;}"},
        {"WIDGET_NO_EDIT_STYLE_GRAY", HandheldGui::WIDGET_NO_EDIT_STYLE_GRAY,
         "padding: 0px 0px 0px 2px; border: 1px rgb(34, 132, 173); border-radius: 5px; border-style:outset; "
         "background-color: rgb(230, 230, 230); color:black;font-family:'Segoe UI';font-weight:450;font-size:22px;"},
        {"WIDGET_EDIT_STYLE", HandheldGui::WIDGET_EDIT_STYLE,
         "border: 1px rgb(34, 132, 173); border-radius: 5px; border-style:outset ;background-color: "
         "white;color:black;font-family:'Segoe UI';font-weight:450;font-size:22px;"},
        {"WIDGET_EDIT_STYLE_GRAY", HandheldGui::WIDGET_EDIT_STYLE_GRAY,
         "border: 1px rgb(34, 132, 173); border-radius: 5px; border-style:outset ;background-color: "
         "white;color:rgb(160,160,160);font-family:'Segoe UI';font-weight:regular;font-size:22px;"},
        {"WIDGET_EDIT_LARGE_STYLE", HandheldGui::WIDGET_EDIT_LARGE_STYLE,
         "border: 1px rgb(34, 132, 173); border-radius: 5px; border-style:outset ;background-color: "
         "white;color:black;font-family:'Segoe UI';font-weight:500;font-size:35px;"},
        {"LIST_STYLE", HandheldGui::LIST_STYLE,
         "QTableWidget{border: 1px rgb(34, 132, 173); border-radius: 3px; border-style:outset ;background-color: "
         "white;color:black;font-family:'Segoe UI';font-weight:regular;font-size:22px;}"},
        {"LIST_STEPS_STYLE", HandheldGui::LIST_STEPS_STYLE,
         "QTableWidget{border: 1px rgb(34, 132, 173); border-radius: 3px; border-style:outset ;background-color: "
         "white;color:black;font-family:'Segoe UI';font-weight:regular;font-size:18px;}"},
    };
    expectSheets(cases);
    // PROGRESS_BAR_STYLE is outside the namespace and is compared as a QString on its own.
    EXPECT_EQ(PROGRESS_BAR_STYLE,
              QStringLiteral("QProgressBar {background-color: #74c8ff;color: #ffffff;border-style: "
                             "outset;border-width: 0px;border-color: #74c8ff;border-radius: 0px;font-family:'Segoe "
                             "UI';font-size:25px;font-weight:regular;text-align: centered; }QProgressBar::chunk "
                             "{background-color: #010327; }"));
}

// The expected lists give the sheet's items in order, one selector, brace or declaration per item.
TEST(SharedSheets, RuleByRuleTextsHoldTheirDeclarations)
{
    const std::vector<DeclaredSheet> cases = {
        {"WIDGET_COMBO_STYLE",
         HandheldGui::WIDGET_COMBO_STYLE,
         {"QComboBox",
          "{",
          "border: 1px rgb(34, 132, 173);",
          "border-radius: 5px;",
          "border-style:outset ;",
          "padding: 1px 18px 1px 3px;",
          "background-color: rgb(255,255,255);",
          "color:black;",
          "font-family:'Segoe UI';",
          "font-weight:400;",
          "font-size:22px;",
          "background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,  stop: 0 rgba(200,200,200,255), stop: 0.8 "
          "rgba(255,255,255,255));",
          "}",
          "QComboBox::down-arrow",
          "{",
          "image: url(:/arrow_dn_med.png);",
          "}",
          "QComboBox::drop-down",
          "{",
          "subcontrol-origin: padding;",
          "subcontrol-position: top right;",
          "width: 25px;",
          "border-left-width: 1px;",
          "border-left-color: darkgray;",
          "border-left-style: solid;",
          "border-top-right-radius: 3px;",
          "border-bottom-right-radius: 3px;",
          "}",
          "QComboBox QAbstractItemView",
          "{",
          "border: 2px solid darkgray;",
          "selection-background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(130, 243, 255), stop:1 "
          "rgb(90, 195, 255));",
          "}"}},
        {"WIDGET_CHECKBOX_BLUE_ICON",
         HandheldGui::WIDGET_CHECKBOX_BLUE_ICON,
         {"QCheckBox",
          "{",
          "spacing: 10px;",
          "font-size: 16px;",
          "color: black;",
          "}",
          "QCheckBox:disabled",
          "{",
          "color: #a1a1a1;",
          "}",
          "QCheckBox::indicator",
          "{",
          "width: 30px;",
          "height: 30px;",
          "}",
          "QCheckBox::indicator:checked",
          "{",
          "image: url(:/checkmark_blue_circ.jpeg);",
          "}",
          "QCheckBox::indicator:checked:disabled",
          "{",
          "image: url(:/checkmark_greay_circ.jpeg);",
          "opacity: 50;",
          "}",
          "QCheckBox::indicator:unchecked:disabled",
          "{",
          "border: 1px solid #dcdcdc;",
          "background-color: #f0f0f0;",
          "}"}},
    };
    expectSheets(cases);
}

// Internal linkage: another unit holds copies of its own, equal to ours character for character.
TEST(SharedSheets, EveryUnitHoldsItsOwnEqualCopy)
{
    // Items are paired by index with styleCopiesOfAnotherUnit, so the order here must match that
    // list.
    const std::vector<const QString*> ours = {
        &HandheldGui::CONTENT_BAR_STYLE,
        &HandheldGui::BORDER_LBL_STYLE,
        &HandheldGui::MOD_WIDGET_STYLE,
        &HandheldGui::PRESSED_WIDGET_BTN_STYLE,
        &HandheldGui::UNPRESSED_WIDGET_BTN_STYLE,
        &HandheldGui::WIDGET_LBL_STYLE,
        &HandheldGui::WIDGET_LBL_BOLD_STYLE,
        &HandheldGui::WIDGET_COMBO_STYLE,
        &HandheldGui::WIDGET_GROUP_STYLE,
        &HandheldGui::WIDGET_GROUP_STYLE_HIDDEN_BORDER,
        &HandheldGui::WIDGET_NO_EDIT_STYLE_GRAY,
        &HandheldGui::WIDGET_EDIT_STYLE,
        &HandheldGui::WIDGET_EDIT_STYLE_GRAY,
        &HandheldGui::WIDGET_EDIT_LARGE_STYLE,
        &HandheldGui::LIST_STYLE,
        &HandheldGui::LIST_STEPS_STYLE,
        &HandheldGui::WIDGET_CHECKBOX_BLUE_ICON,
        &PROGRESS_BAR_STYLE,
    };
    const std::vector<const QString*> theirs = styleCopiesOfAnotherUnit();
    // A different count would make the indexed loop read past one of the lists, so the sizes are
    // asserted first.
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        // Different addresses show that the other unit holds an object of its own.
        EXPECT_NE(theirs[i], ours[i]) << "constant " << i << " is shared, not copied";
        // The text must still be equal character for character.
        EXPECT_EQ(*theirs[i], *ours[i]) << "constant " << i;
    }
    // A message box unit holds only the progress bar sheet, and it is checked the same way.
    const QString* progressOnly = progressBarStyleOfAMessageBoxUnit();
    EXPECT_NE(progressOnly, &PROGRESS_BAR_STYLE);
    EXPECT_EQ(*progressOnly, PROGRESS_BAR_STYLE);
}

// Pixels of the check box's indicator (30 pixels wide at its left) near the disc colours.
struct IndicatorColours {
    // Pixels near rgb(34, 132, 173).
    int blue = 0;
    // Near-grey pixels around a red value of 160.
    int grey = 0;
};

// Grabs the widget into an image and scans the leftmost 30 columns of every row, or fewer if the
// image is narrower.
IndicatorColours indicatorColours(QWidget* box)
{
    const QImage image = box->grab().toImage();
    IndicatorColours seen;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < 30 && x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel must lie within 29 of rgb(34, 132, 173); (50, 150, 190) differs by 16,
            // 18 and 17, so it counts.
            if (std::abs(c.red() - 34) < 30 && std::abs(c.green() - 132) < 30 && std::abs(c.blue() - 173) < 30)
                ++seen.blue;
            // Red must lie within 29 of 160, and neighbouring channels within 11 of each other.
            // (165, 160, 170) counts, with differences 5, 5 and 10. No pixel counts as both,
            // because the red ranges 5 to 63 and 131 to 189 do not meet.
            if (std::abs(c.red() - 160) < 30 && std::abs(c.red() - c.green()) < 12 &&
                std::abs(c.green() - c.blue()) < 12)
                ++seen.grey;
        }
    }
    return seen;
}

// A checked box shows the tick picture: the blue one while enabled, the grey one while disabled.
TEST(SharedSheets, CheckBoxShowsTheBlueTickWhileEnabledAndTheGreyOneWhileDisabled)
{
    QCheckBox box("RF");
    box.setStyleSheet(HandheldGui::WIDGET_CHECKBOX_BLUE_ICON);
    box.setChecked(true);
    box.show();
    // Waiting for exposure means grab() draws the styled box rather than an empty one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));

    const IndicatorColours enabled = indicatorColours(&box);
    // More than 100 blue and fewer than 10 grey pixels means the blue tick picture was drawn.
    EXPECT_GT(enabled.blue, 100);
    EXPECT_LT(enabled.grey, 10);
    // Disabling selects the checked:disabled picture; the next grab redraws the box with it.
    box.setEnabled(false);
    const IndicatorColours disabled = indicatorColours(&box);
    EXPECT_GT(disabled.grey, 100);
    EXPECT_LT(disabled.blue, 10);
}

TEST(KeypadSheets, TextsAreExact)
{
    const std::vector<ExactSheet> cases = {
        {"VK_BN_STYLE", VK_BN_STYLE,
         "QPushButton {  border: 1px rgb(34, 132, 173); border-radius: 3px; border-style:outset ;  background: "
         "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(205, 205, 205), stop:1 rgb(250, 250, 250));  "
         "color:black;font-family:'Segoe UI';font-weight:400;font-size:30px;text-align:center; }"
         "QPushButton:disabled { background: rgb(220, 220, 220); color: rgb(150, 150, 150); }"},
        {"PRESSED_VK_BN_STYLE", PRESSED_VK_BN_STYLE,
         "QPushButton {  border: 0px rgb(34, 132, 173); border-radius: 3px; border-style:outset ;  background: "
         "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(130, 243, 255), stop:1 rgb(90, 195, 255));  "
         "color:black;font-family:'Segoe UI';font-weight:400;font-size:30px;text-align:center; }"},
        {"VK_BN_SEL_STYLE", VK_BN_SEL_STYLE,
         "QPushButton { border: 0px rgb(34, 132, 173); border-radius: 3px; border-style:outset ; background: "
         "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(130, 243, 255), stop:1 rgb(90, 195, 255)); "
         "color:black;font-family:'Segoe UI';font-weight:400;font-size:30px;text-align:center; }"
         "QPushButton:disabled { background: rgb(220, 220, 220); color: rgb(150, 150, 150); }"},
        {"VK_DLG_STYLE", VK_DLG_STYLE,
         "QDialog { border: 0px; background-color: rgb(230, 230, 230); color:black;font-family:'Segoe "
         "UI';font-weight:500;font-size:22px; }QDialog::title { height: 44px; font-weight: bold; color: #000000; "
         "background: #ffffff; }"},
        {"TITLE_STYLE", TITLE_STYLE,
         "QLabel {  border: 1px rgb(34, 132, 173); border-radius: 3px; border-style:outset ;  background-color: "
         "rgb(230, 230, 230);  color:rgb(34, 132, 173);font-family:'Segoe "
         "UI';font-weight:400;font-size:24px;text-align:center; }"},
    };
    // The keypad sheets are checked the same way as the shared ones.
    expectSheets(cases);
}

TEST(KeypadNumericPattern, AcceptsPlainDecimalsOnly)
{
    // Every part of the pattern is optional except the anchors, so "", "-" and "." match.
    EXPECT_EQ(kNumericRe.pattern(), QStringLiteral("^-?[0-9]*\\.?[0-9]*$"));
    EXPECT_EQ(kNumericRe.patternOptions(), QRegularExpression::NoPatternOption);
    const struct {
        const char* entry;
        bool matches;
    } cases[] = {
        {"", true},       {"-", true},    {".", true},   {"-.5", true},  {"5.", true},  {"0.25", true}, {"-3.5", true},
        {"1.2.3", false}, {"--1", false}, {"+1", false}, {"1e3", false}, {" 1", false}, {"1-", false},
    };
    // Failing examples: "1.2.3" has a second dot, "+1" and "1e3" have characters outside the
    // class, and " 1" starts with a space.
    for (const auto& c : cases) EXPECT_EQ(kNumericRe.match(c.entry).hasMatch(), c.matches) << '"' << c.entry << '"';
}

TEST(ToastColours, WhiteOnOpaqueDarkBlue)
{
    // A constexpr value is built at compile time, so reading it needs no application object.
    constexpr QColor background = ToastConfig::DefaultBgColor;  // needs no start-up work
    EXPECT_EQ(background, QColor(40, 70, 130));
    // An alpha of 255 makes the background fully opaque.
    EXPECT_EQ(background.alpha(), 255);
    EXPECT_EQ(ToastConfig::DefaultTextColor, QColor(Qt::white));
}

}  // namespace
