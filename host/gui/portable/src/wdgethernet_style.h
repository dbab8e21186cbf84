// Style sheets of the LAN panel, for that unit alone (internal linkage, built before main).
#pragma once

#include <QString>

// Labels.
static const QString ETH_WIDGET_LBL_STYLE = QStringLiteral("border: 0px;\n"
                                                           "background-color: rgb(230, 230, 230);\n"
                                                           "color: black;\n"
                                                           "font-family: 'Segoe UI';\n"
                                                           "font-weight: 500;\n"
                                                           "font-size: 22px;\n");

// An address field the user may edit.
static const QString ETH_WIDGET_EDIT_STYLE = QStringLiteral("padding: 0px 0px 0px 2px;\n"
                                                            "border: 1px rgb(34, 132, 173);\n"
                                                            "border-radius: 5px;\n"
                                                            "border-style: outset;\n"
                                                            "background-color: white;\n"
                                                            "color: black;\n"
                                                            "font-family: 'Segoe UI';\n"
                                                            "font-weight: 450;\n"
                                                            "font-size: 22px;\n");

// An address field shown but not editable.
static const QString ETH_WIDGET_NO_EDIT_STYLE = QStringLiteral("padding: 0px 0px 0px 2px;\n"
                                                               "border: 1px rgb(34, 132, 173);\n"
                                                               "border-radius: 5px;\n"
                                                               "border-style: outset;\n"
                                                               "background-color: rgb(230, 230, 230);\n"
                                                               "color: black;\n"
                                                               "font-family: 'Segoe UI';\n"
                                                               "font-weight: 450;\n"
                                                               "font-size: 22px;\n");

// The address-mode combo box.
static const QString ETH_WIDGET_COMBO_STYLE =
    QStringLiteral("QComboBox {\n"
                   "    border: 1px rgb(34, 132, 173);\n"
                   "    border-radius: 5px;\n"
                   "    border-style: outset;\n"
                   "    padding: 1px 18px 1px 3px;\n"
                   "    background-color: rgb(255, 255, 255);\n"
                   "    color: black;\n"
                   "    font-family: 'Segoe UI';\n"
                   "    font-weight: 450;\n"
                   "    font-size: 22px;\n"
                   "    background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,\n"
                   "        stop: 0 rgba(200, 200, 200, 255),\n"
                   "        stop: 0.8 rgba(255, 255, 255, 255));\n"
                   "}\n"
                   "QComboBox::down-arrow {\n"
                   "    image: url(:/arrow_dn.png);\n"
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
                   "    selection-background-color: qlineargradient(\n"
                   "        x1:0, y1:0, x2:0, y2:1,\n"
                   "        stop:0 rgb(130, 243, 255),\n"
                   "        stop:1 rgb(90, 195, 255)\n"
                   "        );\n"
                   "}\n");

// Apply and Cancel while there is nothing to apply.
static const QString UNPRESSED_APPLY_CANCEL_CHANGES_BTN_STYLE =
    QStringLiteral("QPushButton {\n"
                   "    border: 0px rgb(34, 132, 173);\n"
                   "    border-radius: 3px;\n"
                   "    border-style: outset;\n"
                   "    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,\n"
                   "        stop:0 rgb(205, 205, 205),\n"
                   "        stop:1 rgb(250, 250, 250));\n"
                   "    color: black;\n"
                   "    font-family: 'Segoe UI';\n"
                   "    font-weight: 400;\n"
                   "    font-size: 18px;\n"
                   "}\n");

// Apply and Cancel while changes wait.
static const QString PRESSED_APPLY_CANCEL_CHANGES_BTN_STYLE =
    QStringLiteral("QPushButton {\n"
                   "    border: 0px rgb(34, 132, 173);\n"
                   "    border-radius: 3px;\n"
                   "    border-style: outset;\n"
                   "    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,\n"
                   "        stop:0 rgb(130, 243, 255),\n"
                   "        stop:1 rgb(90, 195, 255));\n"
                   "    color: black;\n"
                   "    font-family: 'Segoe UI';\n"
                   "    font-weight: 500;\n"
                   "    font-size: 18px;\n"
                   "}\n");
