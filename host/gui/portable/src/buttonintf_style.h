// Style sheets of the tab buttons, for that unit alone (internal linkage, built before main).
#pragma once

#include <QString>

// A tab button whose states do not hold the current one.
static const QString UNPRESSED_TAB_BTN_STYLE2 =
    QStringLiteral("QPushButton{border: 0px solid rgb(34, 132, 173); color: rgb(255, 255, 255);"
                   "  background-color: rgb(34, 132, 173); font-family:'Segoe UI';font-weight:DemiBold;"
                   " font-size:21px}");

// A tab button whose states hold the current one.
static const QString PRESSED_TAB_BTN_STYLE2 =
    QStringLiteral("QPushButton{border: 0px solid rgb(34, 132, 173); color: rgb(0, 0, 0);"
                   "  background-color: rgb(230, 230, 230); font-family:'Segoe UI';font-weight:DemiBold;"
                   " font-size:21px}");

// The same for a modulation tab button, with a 1-pixel border.
static const QString UNPRESSED_TAB_BTN_STYLE3 =
    QStringLiteral("QPushButton{border: 1px solid rgb(34, 132, 173); color: rgb(255, 255, 255);"
                   "  background-color: rgb(34, 132, 173); font-family:'Segoe UI';font-weight:DemiBold;"
                   " font-size:21px}");

// The same for a modulation tab button, with a 1-pixel border.
static const QString PRESSED_TAB_BTN_STYLE3 =
    QStringLiteral("QPushButton{border: 1px solid rgb(34, 132, 173); color: rgb(0, 0, 0);"
                   "  background-color: rgb(230, 230, 230); font-family:'Segoe UI';font-weight:DemiBold;"
                   " font-size:21px}");
