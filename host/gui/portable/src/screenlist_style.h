// Style sheets of the list screen, for that unit alone (internal linkage, built before main).
#pragma once

#include <QString>

// The fixed dwell time's unit combo box while every step has a dwell time of its own.
static const QString DISABLED_WIDGET_COMBO_STYLE =
    QStringLiteral("QComboBox {\n"
                   "    border:1px solid rgb(34,132,173); border-radius:5px;\n"
                   "    padding:1px 18px 1px 3px; background:white; color:rgb(170,170,170);\n"
                   "    font-family:'Segoe UI'; font-size:22px; }\n");

// Vertical scroll bar of the step table and the file view.
static const QString LIST_SCROLL_STYLE_LOCAL =
    QStringLiteral("QScrollBar:vertical{border:0px;background:#FFFFFF;width:48px;}"
                   "QScrollBar::up-arrow{image:url(:/arrow_up_list.png);background:#2284AD;}"
                   "QScrollBar::down-arrow{image:url(:/arrow_dn_list.png);background:#2284AD;}"
                   "QScrollBar::handle:vertical{background:#2284AD;min-height:18px;margin:52px 3px;"
                   "border-radius:3px;}QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}");
