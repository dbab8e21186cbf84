// Comparing a style sheet with the declarations it must hold.
#pragma once

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace kavri::testsupport {

// Success when `sheet` is exactly `pieces` (selectors, braces, declarations) in this order,
// with nothing but blanks and line breaks before, between and after them.
::testing::AssertionResult sheetHolds(const QString& sheet, const QStringList& pieces);

// A style-sheet constant and the text it must hold exactly.
struct ExactSheet {
    const char* name;
    const QString& sheet;
    const char* text;
};

// A style-sheet constant and the pieces it must hold (see sheetHolds).
struct DeclaredSheet {
    const char* name;
    const QString& sheet;
    QStringList pieces;
};

// One expectation per case, named by the constant.
void expectSheets(const std::vector<ExactSheet>& cases);
void expectSheets(const std::vector<DeclaredSheet>& cases);

}  // namespace kavri::testsupport
