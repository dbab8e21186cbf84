// Style sheets of the update package list, for that unit alone (internal linkage, built
// before main).
#pragma once

#include <QString>

// The always-shown vertical scroll bar with the list arrows.
static const QString FW_LIST_SCROLL_STYLE =
    QStringLiteral("QScrollBar:vertical{border:0px;background:#FFFFFF;width:48px;}"
                   "QScrollBar::up-arrow{image:url(:/arrow_up_list.png);background:#2284AD;}"
                   "QScrollBar::down-arrow{image:url(:/arrow_dn_list.png);background:#2284AD;}"
                   "QScrollBar::handle:vertical{background:#2284AD;min-height:18px;margin:52px 3px;"
                   "border-radius:3px;}QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}");
