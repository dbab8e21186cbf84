// Style sheets and the numeric entry pattern of the on-screen keypad, for that unit alone
// (internal linkage, built before main).
#pragma once

#include <QRegularExpression>
#include <QString>

// Every key at rest; a disabled key greyed, so it does not look like one that acts.
static const QString VK_BN_STYLE = QStringLiteral(
    "QPushButton {  border: 1px rgb(34, 132, 173); border-radius: 3px; border-style:outset ;"
    "  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(205, 205, 205), stop:1 rgb(250, 250, 250));"
    "  color:black;font-family:'Segoe UI';font-weight:400;font-size:30px;text-align:center; }"
    "QPushButton:disabled { background: rgb(220, 220, 220); color: rgb(150, 150, 150); }");

// A key while it is held.
static const QString PRESSED_VK_BN_STYLE = QStringLiteral(
    "QPushButton {  border: 0px rgb(34, 132, 173); border-radius: 3px; border-style:outset ;"
    "  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(130, 243, 255), stop:1 rgb(90, 195, 255));"
    "  color:black;font-family:'Segoe UI';font-weight:400;font-size:30px;text-align:center; }");

// The marked unit key (greyed as any key while disabled).
static const QString VK_BN_SEL_STYLE = QStringLiteral(
    "QPushButton { border: 0px rgb(34, 132, 173); border-radius: 3px; border-style:outset ;"
    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(130, 243, 255), stop:1 rgb(90, 195, 255));"
    " color:black;font-family:'Segoe UI';font-weight:400;font-size:30px;text-align:center; }"
    "QPushButton:disabled { background: rgb(220, 220, 220); color: rgb(150, 150, 150); }");

// The keypad dialog.
static const QString VK_DLG_STYLE =
    QStringLiteral("QDialog { border: 0px; background-color: rgb(230, 230, 230); color:black;font-family:'Segoe UI';"
                   "font-weight:500;font-size:22px; }QDialog::title { height: 44px; font-weight: bold;"
                   " color: #000000; background: #ffffff; }");

// The keypad's title label.
static const QString TITLE_STYLE =
    QStringLiteral("QLabel {  border: 1px rgb(34, 132, 173); border-radius: 3px; border-style:outset ;"
                   "  background-color: rgb(230, 230, 230);  color:rgb(34, 132, 173);font-family:'Segoe UI';"
                   "font-weight:400;font-size:24px;text-align:center; }");

// Numeric entry: an optional minus sign, digits, at most one decimal point, digits.
static const QRegularExpression kNumericRe(QStringLiteral("^-?[0-9]*\\.?[0-9]*$"));
