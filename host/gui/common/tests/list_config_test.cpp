// The list and pattern table models: columns, cell texts, edit requests and edits against the
// limits, adding and deleting steps, the JSON array of the files and the check before upload.
#include "gui_common/frequency_list_config.h"
#include "gui_common/pattern_list_config.h"
#include "list_limits.h"
#include "list_screen.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The micro sign in UTF-8; the expected cell texts are compared after toStdString, so the bytes
// must match exactly.
const std::string kMicro = "\u00b5";

// Prints a list step on one line; precision 17 prints doubles in full, so converted powers such as
// -116.98970004336019 are compared exactly.
std::string describe(const list_point& p)
{
    std::ostringstream out;
    out.precision(17);
    out << p.step_number << " " << p.frequency << " " << p.freq_units << " " << p.power << " " << p.power_units << " "
        << p.dwell_time << " " << p.dwell_units << " " << p.advance << " last " << p.last;
    return out.str();
}

// The loop count follows an x, so a count stored as -1 prints as x-1.
std::string describe(const pattern_point& p)
{
    std::ostringstream out;
    out.precision(17);
    out << p.step_number << " " << p.on_time << " " << p.on_time_units << " " << p.off_time << " " << p.off_time_units
        << " x" << p.loops << " last " << p.last;
    return out.str();
}

// Describes rows 0..rowCount()-1 through pointAt, in table order.
template <typename Config>
std::vector<std::string> describeAll(const Config& config)
{
    std::vector<std::string> steps;
    for (int row = 0; row < config.rowCount(); ++row) steps.push_back(describe(*config.pointAt(row)));
    return steps;
}

// step_number and last are not set here; renumber or the config's own methods give them.
list_point* listStep(double frequency, const char* freqUnits, double power, double dwell, const char* dwellUnits,
                     const char* advance)
{
    auto* point = new list_point;
    point->frequency = frequency;
    point->freq_units = freqUnits;
    point->power = power;
    point->dwell_time = dwell;
    point->dwell_units = dwellUnits;
    point->advance = advance;
    return point;
}

pattern_point* patternStep(double on, const char* onUnits, double off, const char* offUnits, int loops)
{
    auto* point = new pattern_point;
    point->on_time = on;
    point->on_time_units = onUnits;
    point->off_time = off;
    point->off_time_units = offUnits;
    point->loops = loops;
    return point;
}

// Two list steps: 2.5 GHz, -3.25 dBm, 1500 ns, Wait; 700 MHz, 5 dBm, 2 ms, Run.
void fillList(ListScreen& screen)
{
    // renumber numbers the steps 1..n and sets last only on the final step, as in "last 1" on row
    // 2.
    screen.points = {listStep(2.5, "GHz", -3.25, 1500, "ns", "Wait"), listStep(700, "MHz", 5, 2, "ms", "Run")};
    screen.config.renumber();
}

// Two pattern steps: 1.5 µs on, 800 ns off, 3000 times; 2 ms on, 1 s off, once.
void fillPattern(PatternScreen& screen)
{
    screen.points = {patternStep(1.5, "\u00b5s", 800, "ns", 3000), patternStep(2, "ms", 1, "s", 1)};
    screen.config.renumber();
}

// Invalid JSON or a non-array document gives an empty array, because QJsonDocument::array returns
// an empty array in those cases.
QJsonArray parseArray(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).array();
}

// The keys are sorted, so the comparison checks the set of keys and not their order.
std::vector<std::string> sortedKeys(const QJsonObject& object)
{
    std::vector<std::string> keys;
    for (const QString& key : object.keys()) keys.push_back(key.toStdString());
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Builds the expected unit lists from UTF-8 literals, so the micro sign arrives as a single
// character.
QStringList utf8List(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts) list << QString::fromUtf8(text);
    return list;
}

struct ColumnCase {
    const IListConfig* config;
    int index;
    const char* title;
    ListColumnKind kind;
    bool editable;
};

// kind() is 0 for the list and 1 for the pattern. A column index past the last or below zero gives
// an empty title, kind StepIndex, and no editing.
TEST(ListColumns, BothKindsShowTheirColumnsAndNothingOutsideThem)
{
    ListPoints listPoints;
    PatternPoints patternPoints;
    const FrequencyListConfig list(&listPoints, listLimits());
    const PatternListConfig pattern(&patternPoints, patternLimits());
    EXPECT_EQ(list.kind(), 0);
    EXPECT_EQ(pattern.kind(), 1);
    EXPECT_EQ(list.jsonRootName(), "KavriList");
    EXPECT_EQ(pattern.jsonRootName(), "KavriPattern");
    EXPECT_EQ(list.columnCount(), 5);
    EXPECT_EQ(pattern.columnCount(), 4);
    const ColumnCase cases[] = {
        {&list, 0, "Step", StepIndex, false},     {&list, 1, "Frequency", Frequency, true},
        {&list, 2, "Power", Power, true},         {&list, 3, "Dwell Time", Time, true},
        {&list, 4, "Adv.", Choice, true},         {&list, 5, "", StepIndex, false},
        {&list, -1, "", StepIndex, false},        {&pattern, 0, "Step", StepIndex, false},
        {&pattern, 1, "On Time", Time, true},     {&pattern, 2, "Off Time", Time, true},
        {&pattern, 3, "Repetition", Count, true}, {&pattern, 4, "", StepIndex, false},
    };
    for (const ColumnCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.config->kind()) + " column " + std::to_string(c.index));
        const ListColumn column = c.config->column(c.index);
        EXPECT_EQ(column.title, c.title);
        EXPECT_EQ(column.kind, c.kind);
        EXPECT_EQ(column.editable, c.editable);
    }
}

// Times are shown in a readable unit, not as stored: 1500 ns appears as 1.5 µs. Cells outside the
// two rows or outside the columns give empty text.
TEST(ListCells, CellTextsInReadableUnitsAndEmptyOutsideTheTable)
{
    ListScreen list(listLimits());
    PatternScreen pattern(patternLimits());
    fillList(list);
    fillPattern(pattern);
    const std::vector<std::vector<std::string>> listRows = {
        {"1", "2.5 GHz", "-3.25 dBm", "1.5 " + kMicro + "s", "Wait"},
        {"2", "700 MHz", "5 dBm", "2 ms", "Run"},
    };
    const std::vector<std::vector<std::string>> patternRows = {
        {"1", "1.5 " + kMicro + "s", "800 ns", "3000"},
        {"2", "2 ms", "1 s", "1"},
    };
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 5; ++column)
            EXPECT_EQ(list.config.cellText(row, column).toStdString(), listRows[row][column]) << row << "/" << column;
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(pattern.config.cellText(row, column).toStdString(), patternRows[row][column])
                << row << "/" << column;
    }
    // Row 2 is past the last row and -1 is before the first. Column 5 is past the list's five
    // columns and maps to 4 for the pattern's four.
    for (const auto& [row, column] : {std::pair{2, 1}, {-1, 1}, {0, 5}, {0, -1}}) {
        EXPECT_TRUE(list.config.cellText(row, column).isEmpty());
        EXPECT_TRUE(pattern.config.cellText(row, column == 5 ? 4 : column).isEmpty());
    }
    EXPECT_EQ(list.config.rowCount(), 2);
    EXPECT_EQ(list.config.pointAt(2), nullptr);
    EXPECT_EQ(list.config.pointAt(-1), nullptr);
}

// With dwell locked, column 3 gives no edit request. The step column and cells outside the table
// never give one. A refused request leaves the caller's request untouched, so row 42 and "kept"
// remain.
TEST(ListEditRequests, StepCellsLockedDwellAndCellsOutsideGiveNoRequest)
{
    ListScreen list(listLimits());
    PatternScreen pattern(patternLimits());
    fillList(list);
    fillPattern(pattern);
    list.config.setDwellEditable(false);
    EXPECT_FALSE(list.config.dwellEditable());

    ListEditRequest untouched;
    untouched.row = 42;
    untouched.value = "kept";
    for (const auto& [row, column] : {std::pair{0, 0}, {1, 3}, {2, 1}, {-1, 1}, {0, 5}}) {
        ListEditRequest request = untouched;
        EXPECT_FALSE(list.config.getEditRequest(row, column, request)) << row << "/" << column;
        EXPECT_EQ(request.row, 42);
        EXPECT_EQ(request.value, "kept");
        EXPECT_FALSE(list.config.isCellEditable(row, column));
    }
    for (const auto& [row, column] : {std::pair{0, 0}, {2, 1}, {0, 4}}) {
        ListEditRequest request = untouched;
        EXPECT_FALSE(pattern.config.getEditRequest(row, column, request)) << row << "/" << column;
        EXPECT_EQ(request.value, "kept");
    }
    list.config.setDwellEditable(true);
    ListEditRequest request;
    // Unlocking dwell gives the request for that cell again.
    EXPECT_TRUE(list.config.getEditRequest(1, 3, request));
}

struct RequestCase {
    const IListConfig* config;
    int row;
    int column;
    const char* value;
    const char* unit;
    QStringList units;
    double minimum;
    double maximum;
    bool signAllowed;
    bool decimalAllowed;
};

// Values are printed per unit: 2.5 GHz as 2.500000000000, 700 MHz as 700.000000000 and 2 ms as
// 2.000000, while 1500 ns, -3.25 dBm and 1.5 µs keep their short form. Only power allows a sign,
// and Advance allows neither a sign nor a decimal point.
TEST(ListEditRequests, EachEditableColumnGivesValueUnitChoicesAndLimits)
{
    ListScreen list(listLimits());
    PatternScreen pattern(patternLimits());
    fillList(list);
    fillPattern(pattern);
    // The int -1 appears as 4294967295, the same 32 bits read as unsigned.
    pattern.points[1]->loops = -1;  // shown as the record's unsigned count
    const QStringList frequencyUnits = utf8List({"GHz", "MHz", "KHz", "Hz"});
    const QStringList timeUnits = utf8List({"ns", "\u00b5s", "ms", "s"});
    const RequestCase cases[] = {
        {&list.config, 0, 1, "2.500000000000", "GHz", frequencyUnits, 1e6, 20e9, false, true},
        {&list.config, 1, 1, "700.000000000", "MHz", frequencyUnits, 1e6, 20e9, false, true},
        {&list.config, 0, 2, "-3.25", "dBm", utf8List({"dB\u00b5V", "\u00b5V", "mV", "dBm"}), -120, 20, true, true},
        {&list.config, 0, 3, "1500", "ns", timeUnits, 100, 10e9, false, true},
        {&list.config, 1, 3, "2.000000", "ms", timeUnits, 100, 10e9, false, true},
        {&list.config, 0, 4, "Wait", "", utf8List({"Run", "Wait"}), 0, 0, false, false},
        {&pattern.config, 0, 1, "1.5", "\u00b5s", timeUnits, 20, 1e9, false, true},
        {&pattern.config, 1, 2, "1", "s", timeUnits, 20, 1e9, false, true},
        {&pattern.config, 0, 3, "3000", "", utf8List({"", "K"}), 1, 65535, false, true},
        {&pattern.config, 1, 3, "4294967295", "", utf8List({"", "K"}), 1, 65535, false, true},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.config->kind()) + " cell " + std::to_string(c.row) + "/" +
                     std::to_string(c.column));
        // Every field is filled afresh, whatever the request held before.
        ListEditRequest request;
        // Each flag starts as the opposite of the expected one, and unit, units and minimum hold
        // stale values, so any field left unset would fail.
        request.signAllowed = !c.signAllowed;
        request.decimalAllowed = !c.decimalAllowed;
        request.unit = "stale";
        request.units = QStringList{"stale"};
        request.minimum = -1;
        ASSERT_TRUE(c.config->getEditRequest(c.row, c.column, request));
        const ListColumn column = c.config->column(c.column);
        EXPECT_EQ(request.row, c.row);
        EXPECT_EQ(request.column, c.column);
        EXPECT_EQ(request.kind, column.kind);
        EXPECT_EQ(request.title, column.title);
        EXPECT_EQ(request.value.toStdString(), c.value);
        EXPECT_EQ(request.unit, QString::fromUtf8(c.unit));
        EXPECT_EQ(request.units, c.units);
        EXPECT_EQ(request.minimum, c.minimum);
        EXPECT_EQ(request.maximum, c.maximum);
        EXPECT_EQ(request.signAllowed, c.signAllowed);
        EXPECT_EQ(request.decimalAllowed, c.decimalAllowed);
    }
}

// One edit of step 1 (2.5 GHz, -3.25 dBm, 1500 ns, Wait) and what the step holds afterwards.
struct ListEditCase {
    int row;
    int column;
    const char* text;
    const char* unit;
    const char* error;  // null: accepted
    const char* stored;
};

// The Advance choice must match "Run" or "Wait" exactly, so "run" and "Run " are refused. Accepted
// frequencies are stored in a readable unit, 1500 KHz as 1.5 MHz, with surrounding spaces dropped.
// Powers are stored in dBm using a 106.98970004336019 dB offset: -10 dBµV gives
// -116.98970004336019, and 1 mV, which is 60 dBµV, gives -46.98970004336019. 0 µV has no dB value
// and is refused.
TEST(ListEdits, EachColumnChecksItsLimitsAndStoresInTheDisplayUnit)
{
    const std::string unchanged = "1 2.5 GHz -3.25 dBm 1500 ns Wait last 0";
    const ListEditCase cases[] = {
        {0, 4, "run", "", "Advance must be Run or Wait", nullptr},
        {0, 4, "Run ", "", "Advance must be Run or Wait", nullptr},
        {0, 4, "Run", "", nullptr, "1 2.5 GHz -3.25 dBm 1500 ns Run last 0"},
        {0, 4, "Wait", "", nullptr, "1 2.5 GHz -3.25 dBm 1500 ns Wait last 0"},
        {0, 1, "1500", "KHz", nullptr, "1 1.5 MHz -3.25 dBm 1500 ns Wait last 0"},
        {0, 1, " 12.75 ", "GHz", nullptr, "1 12.75 GHz -3.25 dBm 1500 ns Wait last 0"},
        {0, 1, "25", "GHz", "Frequency is outside the valid range", nullptr},
        {0, 1, "999", "KHz", "Frequency is outside the valid range", nullptr},
        {0, 1, "-1", "GHz", "Frequency is outside the valid range", nullptr},
        {0, 1, "abc", "GHz", "Invalid numeric value", nullptr},
        {0, 1, "nan", "GHz", "Invalid numeric value", nullptr},
        {0, 2, "0", "\u00b5V", "Power is outside the valid range", nullptr},
        {0, 2, "-10", "dB\u00b5V", nullptr, "1 2.5 GHz -116.98970004336019 dBm 1500 ns Wait last 0"},
        {0, 2, "1", "mV", nullptr, "1 2.5 GHz -46.989700043360187 dBm 1500 ns Wait last 0"},
        {0, 2, "20", "dBm", nullptr, "1 2.5 GHz 20 dBm 1500 ns Wait last 0"},
        {0, 2, "20.01", "dBm", "Power is outside the valid range", nullptr},
        {0, 2, "5", "W", "Power is outside the valid range", nullptr},
        {0, 3, "2", "ms", nullptr, "1 2.5 GHz -3.25 dBm 2 ms Wait last 0"},
        {0, 3, "2500000", "ns", nullptr, "1 2.5 GHz -3.25 dBm 2.5 ms Wait last 0"},
        {0, 3, "20", "s", "Dwell time is outside the valid range", nullptr},
        {0, 3, "50", "ns", "Dwell time is outside the valid range", nullptr},
        {0, 0, "3", "", "Invalid list cell", nullptr},
        {0, 5, "3", "", "Invalid list cell", nullptr},
        {2, 1, "3", "GHz", "Invalid list cell", nullptr},
        {-1, 1, "3", "GHz", "Invalid list cell", nullptr},
    };
    for (const ListEditCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + " \"" + c.text + "\" " + c.unit);
        ListScreen list(listLimits());
        fillList(list);
        ListEditRequest request;
        request.row = c.row;
        request.column = c.column;
        // The error text starts as "before", which shows that an accepted edit leaves it
        // untouched.
        QString error = "before";
        const bool accepted =
            list.config.applyEdit(request, {QString::fromUtf8(c.text), QString::fromUtf8(c.unit)}, error);
        EXPECT_EQ(accepted, c.error == nullptr);
        EXPECT_EQ(error.toStdString(), c.error == nullptr ? "before" : c.error);
        EXPECT_EQ(describe(*list.points[0]), c.stored == nullptr ? unchanged : c.stored);
        // Row 2 never changes, and it keeps its last flag.
        EXPECT_EQ(describe(*list.points[1]), "2 700 MHz 5 dBm 2 ms Run last 1");
    }
}

// An edit of step 1 (1.5 µs on, 800 ns off, 3000 times) under the given repetition limits.
struct PatternEditCase {
    uint32_t loopsMin;
    uint32_t loopsMax;
    int column;
    const char* text;
    const char* unit;
    const char* error;
    const char* stored;
};

// 2.5 with K gives 2500. A plain 7.9 is cut to 7. Lowercase k is not the multiplier, so 2.5 gives
// 2. A minimum of 0 takes -3 and 0.4 as 0. Under a UINT32_MAX limit, 1e300 K is stored as the full
// count, which prints as x-1. Times move to a readable unit: 1500 ns becomes 1.5 µs and 0.25 µs
// becomes 250 ns.
TEST(PatternEdits, TimesAndRepetitionCountsAgainstTheLimits)
{
    const std::string unchanged = "1 1.5 \u00b5s 800 ns x3000 last 0";
    const PatternEditCase cases[] = {
        {1, 65535, 3, "2.5", "K", nullptr, "1 1.5 \u00b5s 800 ns x2500 last 0"},
        {1, 65535, 3, "7.9", "", nullptr, "1 1.5 \u00b5s 800 ns x7 last 0"},
        {1, 65535, 3, "2.5", "k", nullptr, "1 1.5 \u00b5s 800 ns x2 last 0"},
        {1, 65535, 3, "-3", "", "Repetition count is outside the valid range", nullptr},
        {0, 65535, 3, "-3", "", nullptr, "1 1.5 \u00b5s 800 ns x0 last 0"},
        {0, 65535, 3, "0.4", "", nullptr, "1 1.5 \u00b5s 800 ns x0 last 0"},
        {1, 65535, 3, "65536", "", "Repetition count is outside the valid range", nullptr},
        {1, 65535, 3, "1e300", "K", "Repetition count is outside the valid range", nullptr},
        {1, UINT32_MAX, 3, "1e300", "K", nullptr, "1 1.5 \u00b5s 800 ns x-1 last 0"},
        {1, 65535, 3, "many", "", "Invalid numeric value", nullptr},
        {1, 65535, 1, "2", "ms", nullptr, "1 2 ms 800 ns x3000 last 0"},
        {1, 65535, 1, "1500", "ns", nullptr, "1 1.5 \u00b5s 800 ns x3000 last 0"},
        {1, 65535, 2, "0.25", "\u00b5s", nullptr, "1 1.5 \u00b5s 250 ns x3000 last 0"},
        {1, 65535, 2, "5", "ns", "Pattern time is outside the valid range", nullptr},
        {1, 65535, 1, "2", "s", "Pattern time is outside the valid range", nullptr},
        {1, 65535, 0, "2", "", "Invalid pattern cell", nullptr},
        {1, 65535, 4, "2", "", "Invalid pattern cell", nullptr},
    };
    for (const PatternEditCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + " \"" + c.text + "\" " + c.unit + " min " + std::to_string(c.loopsMin));
        PatternScreen pattern(patternLimits(c.loopsMin, c.loopsMax));
        fillPattern(pattern);
        ListEditRequest request;
        request.row = 0;
        request.column = c.column;
        // Unlike the list test, the error starts empty, so an accepted edit must leave it empty.
        QString error;
        const bool accepted =
            pattern.config.applyEdit(request, {QString::fromUtf8(c.text), QString::fromUtf8(c.unit)}, error);
        EXPECT_EQ(accepted, c.error == nullptr);
        EXPECT_EQ(error.toStdString(), c.error == nullptr ? "" : c.error);
        EXPECT_EQ(describe(*pattern.points[0]), c.stored == nullptr ? unchanged : c.stored);
    }
}

// clearAndCreateDefault replaces the filled steps with one default step in base units. For the
// list that is 1 GHz written as 1000000000 Hz, -10 dBm, 1000000 ns and Run; for the pattern it is
// 800 ns on, 800 ns off, twice.
TEST(ListSteps, ANewListHoldsOneDefaultStepInCanonicalUnits)
{
    ListScreen list(listLimits());
    PatternScreen pattern(patternLimits());
    fillList(list);
    fillPattern(pattern);
    QString error;
    ASSERT_TRUE(list.config.clearAndCreateDefault(error));
    ASSERT_TRUE(pattern.config.clearAndCreateDefault(error));
    EXPECT_EQ(describeAll(list.config), std::vector<std::string>{"1 1000000000 Hz -10 dBm 1000000 ns Run last 1"});
    EXPECT_EQ(describeAll(pattern.config), std::vector<std::string>{"1 800 ns 800 ns x2 last 1"});

    // addDefault appends a copy of the default and moves the last flag to it.
    ASSERT_TRUE(list.config.addDefault(error));
    ASSERT_TRUE(pattern.config.addDefault(error));
    EXPECT_EQ(describeAll(list.config), (std::vector<std::string>{"1 1000000000 Hz -10 dBm 1000000 ns Run last 0",
                                                                  "2 1000000000 Hz -10 dBm 1000000 ns Run last 1"}));
    EXPECT_EQ(describeAll(pattern.config),
              (std::vector<std::string>{"1 800 ns 800 ns x2 last 0", "2 800 ns 800 ns x2 last 1"}));
    EXPECT_TRUE(error.isEmpty());
}

TEST(ListSteps, DeletingKeepsAtLeastOneStepAndRenumbers)
{
    ListScreen list(listLimits());
    PatternScreen pattern(patternLimits());
    QString error;
    ASSERT_TRUE(list.config.clearAndCreateDefault(error));
    ASSERT_TRUE(pattern.config.clearAndCreateDefault(error));
    const std::vector<std::string> onlyList = describeAll(list.config);
    const std::vector<std::string> onlyPattern = describeAll(pattern.config);

    // The only step cannot be deleted, each kind says so in its own words, and the steps stay as
    // they were.
    EXPECT_FALSE(list.config.deleteRow(0, error));
    EXPECT_EQ(error, "A list must contain at least one step");
    EXPECT_FALSE(pattern.config.deleteRow(0, error));
    EXPECT_EQ(error, "A pattern must contain at least one step");
    EXPECT_EQ(describeAll(list.config), onlyList);
    EXPECT_EQ(describeAll(pattern.config), onlyPattern);

    list.config.destroyPoints();
    list.points = {listStep(1, "GHz", 0, 1, "ms", "Run"), listStep(2, "GHz", 0, 1, "ms", "Run"),
                   listStep(3, "GHz", 0, 1, "ms", "Run")};
    list.config.renumber();
    // The pattern still holds one step, yet -1 and 3 get the invalid-row message and not the
    // one-step message, so the row is checked first.
    for (const int row : {-1, 3}) {
        EXPECT_FALSE(list.config.deleteRow(row, error));
        EXPECT_EQ(error, "Select a valid list row");
        EXPECT_FALSE(pattern.config.deleteRow(row, error));
        EXPECT_EQ(error, "Select a valid pattern row");
    }
    // Deleting the middle step renumbers what remains 1 and 2 and moves last to the new final
    // step.
    ASSERT_TRUE(list.config.deleteRow(1, error));
    EXPECT_EQ(describeAll(list.config),
              (std::vector<std::string>{"1 1 GHz 0 dBm 1 ms Run last 0", "2 3 GHz 0 dBm 1 ms Run last 1"}));

    pattern.config.destroyPoints();
    // No renumber is done here; deleteRow's own renumbering gives the numbers and last flags that
    // are checked.
    pattern.points = {patternStep(1, "ns", 1, "ns", 1), patternStep(2, "ns", 2, "ns", 2),
                      patternStep(3, "ns", 3, "ns", 3)};
    ASSERT_TRUE(pattern.config.deleteRow(2, error));
    EXPECT_EQ(describeAll(pattern.config),
              (std::vector<std::string>{"1 1 ns 1 ns x1 last 0", "2 2 ns 2 ns x2 last 1"}));
}

// Without storage, adding, clearing and loading report that the storage is missing, while deleting
// reports an invalid row. The table is empty and the check before upload passes. setFixedDwell has
// nothing to write and simply returns.
TEST(ListSteps, WithoutStorageNothingIsMadeAndNothingIsShown)
{
    FrequencyListConfig list(nullptr, listLimits());
    PatternListConfig pattern(nullptr, patternLimits());
    QString error;
    EXPECT_FALSE(list.addDefault(error));
    EXPECT_EQ(error, "Frequency list storage is not available");
    EXPECT_FALSE(pattern.clearAndCreateDefault(error));
    EXPECT_EQ(error, "Pattern list storage is not available");
    EXPECT_FALSE(list.deleteRow(0, error));
    EXPECT_EQ(error, "Select a valid list row");
    EXPECT_FALSE(list.fromJson(parseArray(R"([{"Frequency": 1e9}])"), error));
    EXPECT_EQ(error, "Frequency list storage is not available");
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(pattern.rowCount(), 0);
    EXPECT_TRUE(list.toJson().isEmpty());
    EXPECT_TRUE(pattern.cellText(0, 0).isEmpty());
    EXPECT_TRUE(list.validateSteps(error));
    list.setFixedDwell(5, "ms");
}

TEST(ListSteps, AFixedDwellReachesEveryStep)
{
    ListScreen list(listLimits());
    fillList(list);
    // Both the value and the unit are written into every step.
    list.config.setFixedDwell(3, "ms");
    for (const list_point* point : list.points) {
        EXPECT_EQ(point->dwell_time, 3);
        EXPECT_EQ(point->dwell_units, "ms");
    }
}

// Each step object holds exactly these keys, no more and no fewer; values and units are written as
// stored, with StepNumber and Last taken from renumber.
TEST(ListJson, StepsAreWrittenWithExactlyTheFileKeys)
{
    ListScreen list(listLimits());
    PatternScreen pattern(patternLimits());
    fillList(list);
    fillPattern(pattern);
    const QJsonArray listSteps = list.config.toJson();
    const QJsonArray patternSteps = pattern.config.toJson();
    ASSERT_EQ(listSteps.size(), 2);
    ASSERT_EQ(patternSteps.size(), 2);
    const std::vector<std::string> listKeys = {"Advance", "DwellTime", "DwellUnits", "FreqUnits", "Frequency",
                                               "Last",    "Power",     "PowerUnits", "StepNumber"};
    const std::vector<std::string> patternKeys = {"Last",   "Loops",           "OffTime",   "OffTimeTimeUnits",
                                                  "OnTime", "OnTimeTimeUnits", "StepNumber"};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sortedKeys(listSteps[i].toObject()), listKeys);
        EXPECT_EQ(sortedKeys(patternSteps[i].toObject()), patternKeys);
    }
    const QJsonObject first = listSteps[0].toObject();
    EXPECT_EQ(first["StepNumber"], 1);
    EXPECT_EQ(first["Frequency"], 2.5);
    EXPECT_EQ(first["FreqUnits"], "GHz");
    EXPECT_EQ(first["Power"], -3.25);
    EXPECT_EQ(first["PowerUnits"], "dBm");
    EXPECT_EQ(first["DwellTime"], 1500);
    EXPECT_EQ(first["DwellUnits"], "ns");
    EXPECT_EQ(first["Advance"], "Wait");
    EXPECT_EQ(first["Last"], 0);
    EXPECT_EQ(listSteps[1].toObject()["Last"], 1);
    const QJsonObject pulse = patternSteps[0].toObject();
    EXPECT_EQ(pulse["OnTime"], 1.5);
    EXPECT_EQ(pulse["OnTimeTimeUnits"], QString::fromUtf8("\u00b5s"));
    EXPECT_EQ(pulse["OffTime"], 800);
    EXPECT_EQ(pulse["OffTimeTimeUnits"], "ns");
    EXPECT_EQ(pulse["Loops"], 3000);
    EXPECT_EQ(pulse["StepNumber"], 1);
}

TEST(ListJson, WrittenStepsLoadBackAsTheyWere)
{
    ListScreen list(listLimits());
    PatternScreen pattern(patternLimits());
    fillList(list);
    fillPattern(pattern);
    ListScreen listCopy(listLimits());
    PatternScreen patternCopy(patternLimits());
    QString error;
    // Each copy loads the other's written steps; equal descriptions show that nothing is lost or
    // converted on the way.
    ASSERT_TRUE(listCopy.config.fromJson(list.config.toJson(), error));
    ASSERT_TRUE(patternCopy.config.fromJson(pattern.config.toJson(), error));
    EXPECT_EQ(describeAll(listCopy.config), describeAll(list.config));
    EXPECT_EQ(describeAll(patternCopy.config), describeAll(pattern.config));
}

// A load into a list of the two fillList steps: what the steps hold afterwards.
struct LoadCase {
    const char* json;
    const char* error;  // null: accepted
    std::vector<std::string> steps;
};

// Missing members fall back to 0 in Hz, dBm and ns, with Advance Run, and 1e9 with no unit loads
// as 1000000000 Hz. Steps are renumbered by position, ignoring the file's StepNumber and Last.
// Entries that are not objects are skipped. Powers in dBµV and mV are converted to dBm. A power
// that cannot be converted refuses the whole file, whichever step it is in.
TEST(ListJson, FileStepsTakeTheirFallbacksAndTheirPositions)
{
    const LoadCase cases[] = {
        {R"([{"Frequency": 1e9, "Power": -5, "DwellTime": 1000, "Advance": "Wait"}])",
         nullptr,
         {"1 1000000000 Hz -5 dBm 1000 ns Wait last 1"}},
        {R"([{"StepNumber": 7, "Last": 0, "Frequency": 1}, {"StepNumber": 3, "Last": 0, "Frequency": 2},
             {"StepNumber": 9, "Last": 0, "Frequency": 3}])",
         nullptr,
         {"1 1 Hz 0 dBm 0 ns Run last 0", "2 2 Hz 0 dBm 0 ns Run last 0", "3 3 Hz 0 dBm 0 ns Run last 1"}},
        // Wrong types and numbers that cannot be the member take the fallbacks; texts stay as written.
        {R"([{"Frequency": "1e9", "FreqUnits": 5, "Power": null, "PowerUnits": "dBm", "DwellTime": [1],
              "DwellUnits": "weeks", "Advance": "run", "StepNumber": 2.5, "Last": 1e300}])",
         nullptr,
         {"1 0 Hz 0 dBm 0 weeks run last 1"}},
        // No limits on loading: 40 GHz and a negative dwell are taken as written.
        {R"([1, "x", {"Frequency": 40, "FreqUnits": "GHz", "DwellTime": -3, "DwellUnits": "ms"}, null])",
         nullptr,
         {"1 40 GHz 0 dBm -3 ms Run last 1"}},
        {R"([{"Power": -10, "PowerUnits": "dB\u00b5V"}])", nullptr, {"1 0 Hz -116.98970004336019 dBm 0 ns Run last 1"}},
        {R"([{"Power": 1, "PowerUnits": "mV"}])", nullptr, {"1 0 Hz -46.989700043360187 dBm 0 ns Run last 1"}},
        {R"([])", "List file contains no steps", {}},
        {R"([1, 2, 3])", "List file contains no valid steps", {}},
        {R"([[{"Frequency": 1}], "step", true])", "List file contains no valid steps", {}},
        {R"([{"Frequency": 1}, {"Frequency": 2, "PowerUnits": "W"}])", "List file contains an invalid power value", {}},
        {R"([{"Power": 0, "PowerUnits": "\u00b5V"}])", "List file contains an invalid power value", {}},
        {R"([{"Power": 3, "PowerUnits": "dbm"}])", "List file contains an invalid power value", {}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.json);
        ListScreen list(listLimits());
        fillList(list);
        const std::vector<std::string> before = describeAll(list.config);
        QString error;
        const QJsonArray steps = parseArray(c.json);
        // Only "[]" may parse to an empty array, so every other case reaches fromJson with its
        // entries.
        ASSERT_EQ(steps.isEmpty(), std::string(c.json) == "[]");
        EXPECT_EQ(list.config.fromJson(steps, error), c.error == nullptr);
        EXPECT_EQ(error.toStdString(), c.error == nullptr ? "" : c.error);
        // A refused load leaves the two fillList steps in place.
        EXPECT_EQ(describeAll(list.config), c.error == nullptr ? c.steps : before);
    }
}

// A missing count becomes 1, and so do 2.5, 3e9, "4" and true, while -7 is taken as written. A
// unit that is not text falls back to ns. A repeated StepNumber 5 and two Last 1 values are
// replaced by positions.
TEST(PatternJson, FileStepsTakeTheirFallbacksAndTheirPositions)
{
    const LoadCase cases[] = {
        {R"([{"OnTime": 2, "OffTime": 3}])", nullptr, {"1 2 ns 3 ns x1 last 1"}},
        {R"([{"StepNumber": 5, "OnTime": 1, "OnTimeTimeUnits": "ms", "OffTime": 2, "OffTimeTimeUnits": "s",
              "Loops": 40, "Last": 1}, {"StepNumber": 5, "Loops": -7, "Last": 1}])",
         nullptr,
         {"1 1 ms 2 s x40 last 0", "2 0 ns 0 ns x-7 last 1"}},
        {R"([{"Loops": 2.5}, {"Loops": 3e9}, {"Loops": "4"}, {"Loops": true, "OnTimeTimeUnits": 1}])",
         nullptr,
         {"1 0 ns 0 ns x1 last 0", "2 0 ns 0 ns x1 last 0", "3 0 ns 0 ns x1 last 0", "4 0 ns 0 ns x1 last 1"}},
        {R"([])", "Pattern file contains no steps", {}},
        {R"([4, "five"])", "Pattern file contains no valid steps", {}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.json);
        PatternScreen pattern(patternLimits());
        fillPattern(pattern);
        const std::vector<std::string> before = describeAll(pattern.config);
        QString error;
        EXPECT_EQ(pattern.config.fromJson(parseArray(c.json), error), c.error == nullptr);
        EXPECT_EQ(error.toStdString(), c.error == nullptr ? "" : c.error);
        EXPECT_EQ(describeAll(pattern.config), c.error == nullptr ? c.steps : before);
    }
}

// Loading applies no limits, so 25 GHz loads. The check before upload names it as step 2, counting
// from 1. An edit to 25 GHz is refused, an edit to 20 GHz is accepted, and the check then passes.
TEST(ListUpload, ALoadedFrequencyAboveTheLimitIsNamedBeforeUploadAndRefusedWhenEdited)
{
    ListScreen list(listLimits());
    QString error;
    ASSERT_TRUE(list.config.fromJson(parseArray(R"([{"Frequency": 2, "FreqUnits": "GHz", "DwellTime": 1,
        "DwellUnits": "ms"}, {"Frequency": 25, "FreqUnits": "GHz", "DwellTime": 1, "DwellUnits": "ms"}])"),
                                     error));
    EXPECT_EQ(list.config.cellText(1, 1), "25 GHz");
    EXPECT_FALSE(list.config.validateSteps(error));
    EXPECT_EQ(error, "Step 2: Frequency is outside the valid range");

    ListEditRequest request;
    ASSERT_TRUE(list.config.getEditRequest(1, 1, request));
    EXPECT_FALSE(list.config.applyEdit(request, {"25", "GHz"}, error));
    EXPECT_EQ(error, "Frequency is outside the valid range");
    ASSERT_TRUE(list.config.applyEdit(request, {"20", "GHz"}, error));
    // The error is cleared first, since a passing check must leave it empty.
    error.clear();
    EXPECT_TRUE(list.config.validateSteps(error));
    EXPECT_TRUE(error.isEmpty());
}

// One step changed from a valid list, and the sentence the check before upload gives.
template <typename Point>
struct CheckCase {
    const char* what;
    void (*change)(Point&);
    const char* error;
};

// A third step is added at -5 GHz. When step 2 stays valid the error names step 3, which shows
// that the first offender in order is the one reported. 1 mV is about -47 dBm and within limits.
// THz, W and "us" are units the check does not know.
TEST(ListUpload, EveryStepFieldIsCheckedAgainstTheLimits)
{
    const CheckCase<list_point> cases[] = {
        {"valid", [](list_point&) {}, nullptr},
        {"negative frequency", [](list_point& p) { p.frequency = -1; }, "Step 2: Frequency is outside the valid range"},
        {"frequency in an unknown unit", [](list_point& p) { p.freq_units = "THz"; },
         "Step 2: Frequency is outside the valid range"},
        {"power above", [](list_point& p) { p.power = 20.5; }, "Step 2: Power is outside the valid range"},
        {"power unit unknown", [](list_point& p) { p.power_units = "W"; }, "Step 2: Power is outside the valid range"},
        {"power in mV", [](list_point& p) { p.power = 1, p.power_units = "mV"; }, nullptr},
        {"dwell below", [](list_point& p) { p.dwell_time = 99, p.dwell_units = "ns"; },
         "Step 2: Dwell time is outside the valid range"},
        {"dwell above", [](list_point& p) { p.dwell_time = 10.5, p.dwell_units = "s"; },
         "Step 2: Dwell time is outside the valid range"},
        {"dwell unit unknown", [](list_point& p) { p.dwell_units = "us"; },
         "Step 2: Dwell time is outside the valid range"},
    };
    for (const CheckCase<list_point>& c : cases) {
        SCOPED_TRACE(c.what);
        ListScreen list(listLimits());
        fillList(list);
        list.points.push_back(listStep(3, "GHz", 0, 1, "ms", "Run"));
        c.change(*list.points[1]);
        list.points[2]->frequency = -5;  // a later offender is not the one named
        QString error;
        EXPECT_FALSE(list.config.validateSteps(error));
        EXPECT_EQ(error.toStdString(), c.error == nullptr ? "Step 3: Frequency is outside the valid range" : c.error);
    }
}

// 19 ns is below the 20 ns minimum and 1.5 s is above the 1e9 ns maximum. The count is checked as
// the record carries it, so -1 counts as 4294967295 and fails together with 0 and 65536.
TEST(PatternUpload, TimesAndTheCountAsTheRecordCarriesItAreChecked)
{
    const CheckCase<pattern_point> cases[] = {
        {"valid", [](pattern_point&) {}, nullptr},
        {"on time below", [](pattern_point& p) { p.on_time = 19, p.on_time_units = "ns"; },
         "Step 1: Pattern time is outside the valid range"},
        {"off time above", [](pattern_point& p) { p.off_time = 1.5, p.off_time_units = "s"; },
         "Step 1: Pattern time is outside the valid range"},
        {"off time unit unknown", [](pattern_point& p) { p.off_time_units = "min"; },
         "Step 1: Pattern time is outside the valid range"},
        {"count 0", [](pattern_point& p) { p.loops = 0; }, "Step 1: Repetition count is outside the valid range"},
        {"count negative", [](pattern_point& p) { p.loops = -1; },
         "Step 1: Repetition count is outside the valid range"},
        {"count above", [](pattern_point& p) { p.loops = 65536; },
         "Step 1: Repetition count is outside the valid range"},
    };
    for (const CheckCase<pattern_point>& c : cases) {
        SCOPED_TRACE(c.what);
        PatternScreen pattern(patternLimits());
        fillPattern(pattern);
        c.change(*pattern.points[0]);
        QString error;
        EXPECT_EQ(pattern.config.validateSteps(error), c.error == nullptr);
        EXPECT_EQ(error.toStdString(), c.error == nullptr ? "" : c.error);
    }
}

}  // namespace
