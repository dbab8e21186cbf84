// The calibration file grammar, over texts in memory: what loads and the exact error of what
// does not.
#include "calibration/calib_csv.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One table parse: the text, the column count used when the header gives none, the expected return
// code and message, and the dimensions expected afterwards; the loop also expects exactly
// `records` rows.
struct TableCase {
    const char* what;
    std::string text;
    int16_t defaultColumns;
    int result;
    std::string error;  // exact text; empty when the table loads
    int16_t records;
    int16_t columns;
};

// Joins `count` copies; a count of 0 or less gives an empty string.
std::string repeated(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// A title line and three rows with rising frequencies 100, 200 and 300, each with four leading
// fields and five cells; `lineEnd` lets the same rows test LF and CR LF endings.
std::string rows3x5(const char* lineEnd)
{
    return std::string("Title") + lineEnd + "100,30,0,0,1,2,3,4,5" + lineEnd + "200,30,0,0,1,2,3,4,5" + lineEnd +
           "300,30,0,0,1,2,3,4,5" + lineEnd;
}

TEST(CalibCsv, CalibrationTableGrammar)
{
    // Nine fields, the four leading ones and five cells, so it fits Columns: 5; its end is column
    // 21, where the errors about a missing or an extra field point.
    const std::string row = "100,30,0,0,1,2,3,4,5\n";
    // Every failing case expects records and columns 0 and no rows, so a failed parse must leave
    // both outputs empty. A row short of its cells fails at the end of its own line, where the
    // next ',' was due, as in "short row" at column 15.
    const TableCase cases[] = {
        {"Columns given", "Records: 3,,,Columns: 5,,,\n" + rows3x5("\n"), 63, calib::kLoaded, "", 3, 5},
        {"CR LF lines", "Records: 3,Columns: 5\r\n" + rows3x5("\r\n"), 63, calib::kLoaded, "", 3, 5},
        {"no line end after the last row", "Records: 1,Columns: 5\nT\n100,30,0,0,1,2,3,4,5", 63, calib::kLoaded, "", 1,
         5},
        {"blank lines after the rows", "Records: 1,Columns: 5\nT\n" + row + "\n\r\n\n", 63, calib::kLoaded, "", 1, 5},
        {"default columns of a DSA table", "Records: 1\nT\n" + row, 63, calib::kRecordError,
         "f.csv: line 3, column 21: expected ','", 0, 0},
        {"the default of a narrow DAC table", "Records: 1,\nT\n100,30,0,0" + repeated(",0", 1240) + "\n", 1240,
         calib::kLoaded, "", 1, 1240},
        {"trailing comma", "Records: 1,Columns: 5\nT\n100,30,0,0,1,2,3,4,5,\n", 63, calib::kRecordError,
         "f.csv: line 3, column 21: expected end of line", 0, 0},
        {"extra record", "Records: 1,Columns: 5\nT\n" + row + "\n" + row, 63, calib::kHeaderError,
         "f.csv: line 5, column 1: extra data found after declared number of records", 0, 0},
        {"negative count", "Records: -1\nT\n", 63, calib::kHeaderError, "f.csv: invalid negative record count", 0, 0},
        {"no Records tag", "Rows: 1\nT\n" + row, 63, calib::kHeaderError,
         "f.csv: line 1, column 1: expected 'Records:' at start of file", 0, 0},
        {"bad count", "Records: x\nT\n", 63, calib::kHeaderError, "f.csv: line 1, column 9: expected integer", 0, 0},
        {"count out of range", "Records: 99999999999999999999\nT\n", 63, calib::kHeaderError,
         "f.csv: line 1, column 9: integer out of range", 0, 0},
        {"bad Columns value", "Records: 1,Columns: 0\nT\n", 63, calib::kHeaderError, "f.csv: invalid column count", 0,
         0},
        {"rest of the first line", "Records: 1 x\nT\n", 63, calib::kHeaderError,
         "f.csv: line 1, column 11: expected end of line", 0, 0},
        {"ends in the title line", "Records: 1\nTitle", 63, calib::kHeaderError,
         "f.csv: line 2, column 6: unexpected end of file while skipping line", 0, 0},
        {"ends before the rows", "Records: 2,Columns: 5\nT\n" + row, 63, calib::kRecordError,
         "f.csv: line 4, column 1: unexpected end of file while parsing double", 0, 0},
        {"short row", "Records: 1,Columns: 5\nT\n100,30,0,0,1,2\n", 63, calib::kRecordError,
         "f.csv: line 3, column 15: expected ','", 0, 0},
        {"short row does not borrow the next line", "Records: 2,Columns: 5\nT\n100,30,0,0,1,2,3,4,\n" + row, 63,
         calib::kRecordError, "f.csv: line 3, column 20: expected float", 0, 0},
        {"rows not ascending", "Records: 2,Columns: 5\nT\n" + row + row, 63, calib::kRecordError,
         "f.csv: line 4, column 1: frequency not above the previous row", 0, 0},
        {"cell beyond 16 bits", "Records: 1,Columns: 5\nT\n100,30,0,0,1,2,307.68,4,5\n", 63, calib::kRecordError,
         "f.csv: line 3, column 16: cell value out of range", 0, 0},
        {"cell below 16 bits", "Records: 1,Columns: 5\nT\n100,30,0,0,1,-347.7,3,4,5\n", 63, calib::kRecordError,
         "f.csv: line 3, column 14: cell value out of range", 0, 0},
        {"not a number", "Records: 1,Columns: 5\nT\n100,nan,0,0,1,2,3,4,5\n", 63, calib::kRecordError,
         "f.csv: line 3, column 5: float out of range", 0, 0},
        {"frequency out of range", "Records: 1,Columns: 5\nT\n1e999,30,0,0,1,2,3,4,5\n", 63, calib::kRecordError,
         "f.csv: line 3, column 1: double out of range", 0, 0},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh state per case, so no position or message carries over between texts.
        calib::CsvParserState state("f.csv", c.text.data(), c.text.size());
        std::vector<CalibData> rows;
        dbDim_t dim;
        EXPECT_EQ(calib::parseCalibrationTable(state, c.defaultColumns, rows, dim), c.result);
        EXPECT_EQ(state.error, c.error);
        EXPECT_EQ(dim.records, c.records);
        EXPECT_EQ(dim.columns, c.columns);
        // Holds for failures too, where records is 0.
        EXPECT_EQ(rows.size(), static_cast<size_t>(c.records));
    }
}

// The header's Columns: 4 overrides the default of 63, and the second row also ends in CR LF.
TEST(CalibCsv, CellsAndRowFields)
{
    const std::string text = "Records: 2,Columns: 4\nT\n"
                             "0.05,31.5,-0.25,0.02,-2000,7.5,-347.68,307.67\n"
                             "500,29,0,0,-20,0.004,-0.005,20\r\n";
    calib::CsvParserState state(nullptr, text.data(), text.size());
    std::vector<CalibData> rows;
    dbDim_t dim;
    // The message is streamed on failure so the parse error shows in the test output.
    ASSERT_EQ(calib::parseCalibrationTable(state, 63, rows, dim), calib::kLoaded) << state.error;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(rows[0].freq, 0.05);
    EXPECT_FLOAT_EQ(rows[0].temperature, 31.5f);
    EXPECT_FLOAT_EQ(rows[0].correction, -0.25f);
    EXPECT_FLOAT_EQ(rows[0].gradient, 0.02f);
    // A cell v is stored as 2000 + 100·v, rounded: 7.5 gives 2750, 307.67 gives 32767 and -347.68
    // gives -32768, the int16 limits; 307.68 and -347.7 in the grammar cases land past them and
    // fail.
    EXPECT_EQ(rows[0].data, (std::vector<int16_t>{-32768, 2750, -32768, 32767}));
    EXPECT_EQ(rows[1].data, (std::vector<int16_t>{0, 2000, 2000, 4000}));  // 0.004 -> 2000.4, -0.005 -> 1999.5 -> 2000
}

// With a null file name the message begins "<unknown>"; the parse fails at the 'x', column 5,
// before the default column count matters.
TEST(CalibCsv, MessagesNameAnUnknownFile)
{
    const std::string text = "Records: 1\nT\n100,x";
    calib::CsvParserState state(nullptr, text.data(), text.size());
    std::vector<CalibData> rows;
    dbDim_t dim;
    EXPECT_EQ(calib::parseCalibrationTable(state, 63, rows, dim), calib::kRecordError);
    EXPECT_EQ(state.error, "<unknown>: line 3, column 5: expected float");
}

// One index parse with its expected pairs in order; failing cases expect none.
struct IndexCase {
    const char* what;
    std::string text;
    int result;
    std::string error;
    std::vector<std::pair<int16_t, int16_t>> pairs;
};

TEST(CalibCsv, IndexFileGrammar)
{
    // Each row is two integers; text after a third comma is ignored, and a trailing comma or a
    // blank line passes. Unlike the calibration table, errors inside the rows also return
    // kHeaderError.
    const IndexCase cases[] = {
        {"rows with and without comments",
         "Records: 3,,\nr,a,b\n1,2\n-3,4,ignored text\n5,6,\n\n",
         calib::kLoaded,
         "",
         {{1, 2}, {-3, 4}, {5, 6}}},
        {"lone CR ends a line without counting it", "Records: 1\rT\n7,8\n", calib::kLoaded, "", {{7, 8}}},
        {"no Records tag",
         "1,2\n",
         calib::kHeaderError,
         "f.csv: line 1, column 1: expected 'Records:' at start of file",
         {}},
        {"missing value", "Records: 1\nT\n1\n", calib::kHeaderError, "f.csv: line 3, column 2: expected ','", {}},
        {"extra row",
         "Records: 1\nT\n1,2\n3,4\n",
         calib::kHeaderError,
         "f.csv: line 4, column 1: extra data found after declared number of records",
         {}},
        {"ends early",
         "Records: 2\nT\n1,2\n",
         calib::kHeaderError,
         "f.csv: line 4, column 1: unexpected end of file while parsing integer",
         {}},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.what);
        calib::CsvParserState state("f.csv", c.text.data(), c.text.size());
        idxTable_t table;
        EXPECT_EQ(calib::parseIndexTable(state, table), c.result);
        EXPECT_EQ(state.error, c.error);
        // ASSERT stops the case before the loop below could index past the parsed data.
        ASSERT_EQ(table.valNo, static_cast<int16_t>(c.pairs.size()));
        for (size_t i = 0; i < c.pairs.size(); ++i) {
            EXPECT_EQ(table.data[i].idx[0], c.pairs[i].first);
            EXPECT_EQ(table.data[i].idx[1], c.pairs[i].second);
        }
    }
}

}  // namespace
