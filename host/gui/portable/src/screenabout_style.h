// Style sheets of the about screen, for that unit alone (internal linkage, built before main).
#pragma once

#include <QString>

// The text label.
static const QString ABOUT_LABEL_STYLE =
    QStringLiteral("QLabel {   border:1px solid #2284AD; border-radius: 9px;"
                   "   background-color: rgba(255, 255, 255, 0); color:black;   font-family:'Segoe UI';"
                   "font-weight:500;font-size:18px;text-align:center;padding-left: 5;  }");
