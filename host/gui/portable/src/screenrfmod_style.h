// Style sheets of the CW screen, for that unit alone (internal linkage, built before main).
#pragma once

#include <QString>

// The frequency unit combo box.
static const QString WIDGET_COMBO_STYLE_BIG2 =
    QStringLiteral("QComboBox {\n"
                   "    border: 1px rgb(34, 132, 173);\n"
                   "    border-radius: 5px;\n"
                   "    border-style: outset;\n"
                   "    padding: 1px 18px 1px 43px;\n"
                   "    background-color: rgb(255, 255, 255);\n"
                   "    color: black;\n"
                   "    font-family: 'Segoe UI';\n"
                   "    font-weight: 500;\n"
                   "    font-size: 24px;\n"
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
