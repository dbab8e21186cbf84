/*
 * Checks Qt style sheets in tests. sheetHolds walks the sheet once, matching an ordered list of
 * pieces and allowing only blanks, newlines and tabs between and around them. The two expectSheets
 * overloads run a table of cases, either comparing whole text exactly or through sheetHolds, and
 * tag each failure with the case's name.
 */
#include "testsupport/style_sheet.h"

namespace kavri::testsupport {

namespace {

// Returns the first index at or after `at` that is not a blank, newline or tab, or text.size()
// when only layout is left.
int skipLayout(const QString& text, int at)
{
    while (at < text.size() && (text.at(at) == ' ' || text.at(at) == '\n' || text.at(at) == '\t')) ++at;
    return at;
}

}  // namespace

::testing::AssertionResult sheetHolds(const QString& sheet, const QStringList& pieces)
{
    int at = 0;
    for (const QString& piece : pieces) {
        at = skipLayout(sheet, at);
        // midRef stops at the end of the sheet, so a piece that runs past it compares short and
        // fails; for "QLabel{color: black;}", "QLabel{" and "color: black;" bring `at` to 20,
        // where "}" is found instead of "font-size:20px;".
        if (sheet.midRef(at, piece.size()) != piece) {
            return ::testing::AssertionFailure() << "expected \"" << piece.toStdString() << "\" at offset " << at
                                                 << ", found \"" << sheet.mid(at, piece.size()).toStdString() << "\"";
        }
        at += piece.size();
    }
    at = skipLayout(sheet, at);
    // Anything but layout after the last piece fails, so the sheet may hold nothing beyond its
    // pieces.
    if (at != sheet.size())
        return ::testing::AssertionFailure() << "unexpected \"" << sheet.mid(at).toStdString() << "\" at the end";
    return ::testing::AssertionSuccess();
}

void expectSheets(const std::vector<ExactSheet>& cases)
{
    for (const ExactSheet& c : cases) EXPECT_EQ(c.sheet, QString::fromLatin1(c.text)) << c.name;
}

void expectSheets(const std::vector<DeclaredSheet>& cases)
{
    for (const DeclaredSheet& c : cases) EXPECT_TRUE(sheetHolds(c.sheet, c.pieces)) << c.name;
}

}  // namespace kavri::testsupport
