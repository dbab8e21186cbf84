// Style sheets of the modulation panel, for that unit alone (internal linkage, built before main).
#pragma once

#include <QString>

// The horizontal separator line.
static const QString WIDGET_BRD_STYLE =
    QStringLiteral("border 1px; background-color: rgb(0, 0, 0);font-family:'Segoe UI';font-weight:400;"
                   "font-size:20px;");
