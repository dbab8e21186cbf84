// Style sheets of the tab bar, for that unit alone (internal linkage, built before main).
#pragma once

#include <QString>

// The tab bar widget.
static const QString FUNC_WIDGET_STYLE =
    QStringLiteral("border:0px solid rgb(34, 132, 173); background-color: rgb(34, 132, 173);color:white;"
                   "font-family:'Segoe UI';font-weight:bold;font-size:21px;");
