// Style sheets of the system screen, for that unit alone (internal linkage, built before main).
#pragma once

#include <QString>

// The selected function button.
static const QString PRESSED_SYS_BTN_STYLE = QStringLiteral("QPushButton {\n"
                                                            "    border: 1px rgb(34, 132, 173);\n"
                                                            "    border-radius: 0px;\n"
                                                            "    border-style: outset;\n"
                                                            "    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,\n"
                                                            "        stop:0 rgb(130, 243, 255),\n"
                                                            "        stop:1 rgb(90, 195, 255));\n"
                                                            "    color: black;\n"
                                                            "    font-family: 'Segoe UI';\n"
                                                            "    font-weight: 500;\n"
                                                            "    font-size: 16px;\n"
                                                            "}\n");

// The other function buttons.
static const QString UNPRESSED_SYS_BTN_STYLE =
    QStringLiteral("QPushButton {\n"
                   "    border: 1px rgb(34, 132, 173);\n"
                   "    border-radius: 1px;\n"
                   "    border-style: outset;\n"
                   "    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,\n"
                   "        stop:0 rgb(205, 205, 205),\n"
                   "        stop:1 rgb(250, 250, 250));\n"
                   "    color: black;\n"
                   "    font-family: 'Segoe UI';\n"
                   "    font-weight: 500;\n"
                   "    font-size: 16px;\n"
                   "}\n");
