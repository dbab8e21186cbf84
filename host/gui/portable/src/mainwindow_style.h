// Style sheets of the main window, for that unit alone (internal linkage, built before main).
#pragma once

#include <QString>

// The window itself.
static const QString MAIN_WINDOW_STYLE = QStringLiteral("background-color: rgb(230, 230, 230);");

// Labels of the header bar.
static const QString WIDGET_LBL_BOLD2_STYLE =
    QStringLiteral("border:0px; background-color: rgb(230, 230, 230);\n"
                   "color:black; font-family:'Segoe UI'; font-weight:bold; font-size:20px;\n");

// The status bar.
static const QString STATUS_BAR_STYLE =
    QStringLiteral("QStatusBar{\n"
                   "    padding-left:0px; background:rgb(34,132,173); color:white;\n"
                   "    font-family:'Segoe UI'; font-weight:500; font-size:20px;\n"
                   "}\n"
                   "QStatusBar::item{\n"
                   "    border:0px solid white;\n"
                   "}\n");

// The fields of the status bar.
static const QString STATUS_BAR_LABEL_STYLE =
    QStringLiteral("QLabel{\n"
                   "    border:0px solid #2284AD; background-color: rgb(34, 132, 173);\n"
                   "    color:white; font-family:'Segoe UI'; font-weight:normal; font-size:25px; text-align:center; "
                   "padding-bottom:0;\n"
                   "}\n");

// The inactive button of a header pair, and Manual at rest.
static const QString UNPRESSED_MOD_BTN_STYLE = QStringLiteral(
    "QPushButton{\n"
    "    border:0px rgb(34, 132, 173); border-radius:3px; border-style:outset;\n"
    "    background:qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 rgb(205,205,205), stop:1 rgb(250,250,250));\n"
    "    color:black; font-family:'Segoe UI'; font-weight:400; font-size:18px;\n"
    "}\n"
    "QPushButton:disabled {\n"
    "    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(200, 200, 200), stop:1 rgb(160, 160, 160));\n"
    "    color: rgb(120, 120, 120);\n"
    "    border: 0px solid rgb(180, 180, 180);\n"
    "}\n");

// The active button of a header pair, and Manual while held.
static const QString PRESSED_MOD_BTN_STYLE = QStringLiteral(
    "QPushButton{\n"
    "    border:0px rgb(34, 132, 173); border-radius:3px; border-style:outset;\n"
    "    background:qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 rgb(130,243,255), stop:1 rgb(90,195,255));\n"
    "    color:black; font-family:'Segoe UI'; font-weight:500; font-size:18px;\n"
    "}\n"
    "QPushButton:disabled {\n"
    "    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(200, 200, 200), stop:1 rgb(160, 160, 160));\n"
    "    color: rgb(120, 120, 120);\n"
    "    border: 0px solid rgb(180, 180, 180);\n"
    "}\n");
