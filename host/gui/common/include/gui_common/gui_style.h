// The style sheets the screens of the front panel share. Each constant has internal linkage:
// every unit that includes this header holds its own copy, built before main and never changed.
// Palette: accent blue rgb(34, 132, 173) (#2284AD), panel grey rgb(230, 230, 230), 'Segoe UI'.
#pragma once

#include <QString>

namespace OrvakElec {
namespace HandheldGui {

// Title label of the main window's header bar.
static const QString CONTENT_BAR_STYLE =
    QStringLiteral("border:0px solid #2284AD; background-color: rgb(230, 230, 230);color:black;"
                   "font-family:'Segoe UI';font-weight:bold;font-size:21px;");

// The 2-pixel accent line under the header bar.
static const QString BORDER_LBL_STYLE =
    QStringLiteral("background-color: rgb(34, 132, 173);color:black;font-family:'Segoe UI';font-weight:regular;"
                   "font-size:25px;");

// The modulation panel as a whole: white on accent blue.
static const QString MOD_WIDGET_STYLE =
    QStringLiteral("border:0px solid #2284AD; background-color: rgb(34, 132, 173);color:white;"
                   "font-family:'Segoe UI';font-weight: regular;font-size:21px;");

// The chosen button of a two- or three-button choice.
static const QString PRESSED_WIDGET_BTN_STYLE = QStringLiteral(
    "border: 0px rgb(34, 132, 173); border-radius: 3px; border-style:outset ;"
    "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(130, 243, 255), stop:1 rgb(90, 195, 255));"
    "color:black;font-family:'Segoe UI';font-weight:400;font-size:14px;");

// The other buttons of such a choice, and the plain push buttons of the same screens.
static const QString UNPRESSED_WIDGET_BTN_STYLE = QStringLiteral(
    "QPushButton {border: 0px rgb(34, 132, 173);border-radius: 3px;border-style: outset;"
    "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(205,205,205), stop:1 rgb(250,250,250));"
    "color: black;font-family:'Segoe UI';font-weight:400;font-size:14px;}"
    "QPushButton:disabled {border: 0px;border-radius: 3px;background: rgb(220,220,220);"
    "color: rgb(150,150,150);}");

// Field labels.
static const QString WIDGET_LBL_STYLE =
    QStringLiteral("border: 0px; background-color: rgb(230, 230, 230);color:black;font-family:'Segoe UI';"
                   "font-weight:400;font-size:20px;");

// Field labels of the CW and system screens.
static const QString WIDGET_LBL_BOLD_STYLE =
    QStringLiteral("border: 0px; background-color: rgb(230, 230, 230);color:black;font-family:'Segoe UI';"
                   "font-weight:500;font-size:22px;");

// Unit and choice combo boxes.
static const QString WIDGET_COMBO_STYLE =
    QStringLiteral("QComboBox {\n"
                   "    border: 1px rgb(34, 132, 173);\n"
                   "    border-radius: 5px;\n"
                   "    border-style:outset ;\n"
                   "    padding: 1px 18px 1px 3px;\n"
                   "    background-color: rgb(255,255,255);\n"
                   "    color:black;\n"
                   "    font-family:'Segoe UI';\n"
                   "    font-weight:400;\n"
                   "    font-size:22px;\n"
                   "    background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,  stop: 0 rgba(200,200,200,255), stop: "
                   "0.8 rgba(255,255,255,255));\n"
                   "}\n"
                   "QComboBox::down-arrow {\n"
                   "    image: url(:/arrow_dn_med.png);\n"
                   "}\n"
                   "QComboBox::drop-down {\n"
                   "    subcontrol-origin: padding;\n"
                   "    subcontrol-position: top right;\n"
                   "    width: 25px;\n"
                   "    border-left-width: 1px;\n"
                   "    border-left-color: darkgray;\n"
                   "    border-left-style: solid;\n"
                   "    border-top-right-radius: 3px;\n"
                   "    border-bottom-right-radius: 3px;\n"
                   "}\n"
                   "QComboBox QAbstractItemView {\n"
                   "    border: 2px solid darkgray;\n"
                   "    selection-background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(130, 243, 255), "
                   "stop:1 rgb(90, 195, 255));\n"
                   "}\n");

// Group boxes.
static const QString WIDGET_GROUP_STYLE =
    QStringLiteral("QGroupBox{color: black; text-align:vcenter; font-family:'Segoe UI';font-weight:regular;"
                   " font-size:20px; background-color: rgb(230, 230, 230);border: 3px solid #FFFFFF;"
                   " border-style: double; margin-top: 0.5em;}QGroupBox::title{top: -16px;left: 6px;}");

// The list screen's borderless group box.
static const QString WIDGET_GROUP_STYLE_HIDDEN_BORDER =
    QStringLiteral("QGroupBox{ color: black; text-align:vcenter; font-family:'Segoe UI';font-weight:regular;"
                   " font-size:20px; background-color: rgb(230, 230, 230);border: 0px solid #FFFFFF;"
                   " border-style: double; margin-top: 0.5em; }QGroupBox::title{top: -16px;left: 6px;}");

// A sweep value the screen derives from the others and the user cannot edit then.
static const QString WIDGET_NO_EDIT_STYLE_GRAY =
    QStringLiteral("padding: 0px 0px 0px 2px; border: 1px rgb(34, 132, 173); border-radius: 5px;"
                   " border-style:outset; background-color: rgb(230, 230, 230); color:black;font-family:'Segoe UI';"
                   "font-weight:450;font-size:22px;");

// Editable value fields.
static const QString WIDGET_EDIT_STYLE =
    QStringLiteral("border: 1px rgb(34, 132, 173); border-radius: 5px; border-style:outset ;background-color: white;"
                   "color:black;font-family:'Segoe UI';font-weight:450;font-size:22px;");

// The list screen's fixed dwell field while every step has a dwell time of its own.
static const QString WIDGET_EDIT_STYLE_GRAY =
    QStringLiteral("border: 1px rgb(34, 132, 173); border-radius: 5px; border-style:outset ;background-color: white;"
                   "color:rgb(160,160,160);font-family:'Segoe UI';font-weight:regular;font-size:22px;");

// The CW screen's large value fields.
static const QString WIDGET_EDIT_LARGE_STYLE =
    QStringLiteral("border: 1px rgb(34, 132, 173); border-radius: 5px; border-style:outset ;background-color: white;"
                   "color:black;font-family:'Segoe UI';font-weight:500;font-size:35px;");

// File views and the pattern table.
static const QString LIST_STYLE =
    QStringLiteral("QTableWidget{border: 1px rgb(34, 132, 173); border-radius: 3px; border-style:outset ;"
                   "background-color: white;color:black;font-family:'Segoe UI';font-weight:regular;font-size:22px;}");

// The list screen's step table.
static const QString LIST_STEPS_STYLE =
    QStringLiteral("QTableWidget{border: 1px rgb(34, 132, 173); border-radius: 3px; border-style:outset ;"
                   "background-color: white;color:black;font-family:'Segoe UI';font-weight:regular;font-size:18px;}");

// Enable check boxes: a blue tick while enabled, a grey one while disabled.
static const QString WIDGET_CHECKBOX_BLUE_ICON = QStringLiteral("QCheckBox {\n"
                                                                "    spacing: 10px;\n"
                                                                "    font-size: 16px;\n"
                                                                "    color: black;\n"
                                                                "}\n"
                                                                "QCheckBox:disabled {\n"
                                                                "    color: #a1a1a1;\n"
                                                                "}\n"
                                                                "QCheckBox::indicator {\n"
                                                                "    width: 30px;\n"
                                                                "    height: 30px;\n"
                                                                "}\n"
                                                                "QCheckBox::indicator:checked {\n"
                                                                "    image: url(:/checkmark_blue_circ.jpeg);\n"
                                                                "}\n"
                                                                "QCheckBox::indicator:checked:disabled {\n"
                                                                "    image: url(:/checkmark_greay_circ.jpeg);\n"
                                                                "    opacity: 50;\n"
                                                                "}\n"
                                                                "QCheckBox::indicator:unchecked:disabled {\n"
                                                                "    border: 1px solid #dcdcdc;\n"
                                                                "    background-color: #f0f0f0;\n"
                                                                "}\n");

}  // namespace HandheldGui
}  // namespace OrvakElec
