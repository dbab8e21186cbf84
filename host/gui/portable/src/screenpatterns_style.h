// Style sheets of the pattern screen, for that unit alone (internal linkage, built before main).
#pragma once

#include <QString>

// Vertical scroll bar of the table and file views, as on the list screen.
static const QString PATTERN_SCROLL_STYLE_LOCAL =
    QStringLiteral("QScrollBar:vertical{border:0px;background:#FFFFFF;width:48px;}"
                   "QScrollBar::up-arrow{image:url(:/arrow_up_list.png);background:#2284AD;}"
                   "QScrollBar::down-arrow{image:url(:/arrow_dn_list.png);background:#2284AD;}"
                   "QScrollBar::handle:vertical{background:#2284AD;min-height:18px;margin:52px 3px;"
                   "border-radius:3px;}QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}");
