// The arithmetic of the unit functions: unit choice, conversions, notices, number texts.
#include "gui_common/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace {

// Used as unit inputs, where the conversions must stay finite-safe: NaN keeps the first unit and
// infinity takes an end unit.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Texts a user could mistake for units: ASCII u, a Greek mu (U+03BC), wrong case.
const char* const kNotUnits[] = {"us", "uV", "\u03bcs", "\u03bcV", "dB\u03bcV", "khz", "GHZ", "dbm", "MS", " Hz", ""};

// Trace label of the form "value #index unit" for the normalization cases.
std::string shown(double value, int index, const char* unit)
{
    return std::to_string(value) + " #" + std::to_string(index) + " " + unit;
}

// The shorter rows are row 0 without its largest units; every decimal count reaches 1 mHz or 1 ns.
TEST(UnitTables, ShorterRowsFollowRowZeroAndTheDecimalsReachTheResolution)
{
    // Row r, column c must equal row 0, column c + r. Entries past a row's end (c + r > 3) must be
    // 0.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column) {
            SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column));
            if (column + row > 3) {
                EXPECT_EQ(kScale[row][column], 0);
                EXPECT_EQ(kDec[row][column], 0);
                continue;
            }
            EXPECT_EQ(kScale[row][column], kScale[0][column + row]);
            EXPECT_EQ(kDec[row][column], kDec[0][column + row]);
            // For example, GHz has scale 1e9 and 12 decimals: 1e-12 x 1e9 = 1e-3 Hz.
            EXPECT_DOUBLE_EQ(std::pow(10.0, -kDec[row][column]) * kScale[row][column], 1e-3);
        }
    for (int column = 0; column < 4; ++column)
        EXPECT_DOUBLE_EQ(std::pow(10.0, -timeDec[column]) * timeScales[column], 1.0);
    // C2 B5 is the UTF-8 form of U+00B5, the micro sign, not the Greek mu.
    EXPECT_STREQ(unitNames[QuantityTime][1], "\xc2\xb5s");
}

// value is the canonical input, scales the table walked, and ascending marks the time order.
// shownValue and index are the expected display value and unit.
struct Choice {
    double value;
    const double* scales;
    bool ascending;
    double shownValue;
    int index;
};

TEST(CalculateNormalization, FrequencyTakesTheLargestUnitAtOrAboveOneElseTheSmallest)
{
    // 999.5e6 gives 0.9995 in GHz, below one, so MHz at index 1 is taken. 999.999 gives 0.999999
    // KHz and falls to Hz. Negative values and zero are never at or above one, so they end in the
    // smallest unit.
    const Choice cases[] = {
        {2.4e9, kScale[0], false, 2.4, 0}, {999.5e6, kScale[0], false, 999.5, 1},
        {1e9, kScale[0], false, 1, 0},     {999.999, kScale[0], false, 999.999, 3},
        {1000, kScale[0], false, 1, 2},    {0.5, kScale[0], false, 0.5, 3},
        {0, kScale[0], false, 0, 3},       {-5e9, kScale[0], false, -5e9, 3},
        {5e6, kScale[2], false, 5000, 0},  {0.5, kScale[2], false, 0.5, 1},  // the row ends after "Hz"
        {0.5, kScale[1], false, 0.5, 2},   {7e9, kScale[1], false, 7000, 0},
        {kInf, kScale[0], false, kInf, 0},
    };
    for (const Choice& c : cases) {
        SCOPED_TRACE(shown(c.value, c.index, c.scales == kScale[0] ? "row 0" : "row 1/2"));
        // A count of 4 is passed for the shorter rows too. Their zero tail entries are never
        // chosen, as the row-2 case at 0.5 Hz, which ends at index 1, shows.
        const CalcResult r = calculateNormalization(c.value, 4, c.scales, c.ascending);
        EXPECT_DOUBLE_EQ(r.value, c.shownValue);
        EXPECT_EQ(r.index, c.index);
        EXPECT_EQ(r.canonical, c.value);
    }
}

TEST(CalculateNormalization, TimeKeepsTheValueBelowAThousandWherePossible)
{
    // 999999 ns becomes 999.999 µs, not ms. 5e12 ns has no unit above s and shows as 5000 s. Zero
    // and negative values stay in ns.
    const Choice cases[] = {
        {999, timeScales, true, 999, 0},        {1000, timeScales, true, 1, 1},    {1500, timeScales, true, 1.5, 1},
        {999999, timeScales, true, 999.999, 1}, {1e6, timeScales, true, 1, 2},     {2.5e9, timeScales, true, 2.5, 3},
        {5e12, timeScales, true, 5000, 3},      {0.4, timeScales, true, 0.4, 0},   {0, timeScales, true, 0, 0},
        {-5000, timeScales, true, -5000, 0},    {kInf, timeScales, true, kInf, 3},
    };
    for (const Choice& c : cases) {
        SCOPED_TRACE(shown(c.value, c.index, "ns"));
        const CalcResult r = calculateNormalization(c.value, 4, c.scales, c.ascending);
        EXPECT_DOUBLE_EQ(r.value, c.shownValue);
        EXPECT_EQ(r.index, c.index);
        EXPECT_EQ(r.canonical, c.value);
    }
}

TEST(CalculateNormalization, NotANumberOrNoTableStaysInTheFirstUnit)
{
    for (const bool ascending : {false, true}) {
        const CalcResult r = calculateNormalization(kNan, 4, ascending ? timeScales : kScale[0], ascending);
        // NaN compares false with every scale, and the unit stays at index 0.
        EXPECT_EQ(r.index, 0);
        EXPECT_TRUE(std::isnan(r.value));
    }
    const CalcResult none = calculateNormalization(5, 4, nullptr, true);
    EXPECT_EQ(none.index, 0);
    EXPECT_EQ(none.value, 5);
    // A null table or a count of 0 leaves index 0 and the value unchanged.
    EXPECT_EQ(calculateNormalization(5e9, 0, kScale[0], false).index, 0);
    // The count bounds the walk: two scales, the value stays in the second.
    EXPECT_EQ(calculateNormalization(5e12, 2, timeScales, true).index, 1);
}

// exponent is the power of ten from the canonical unit. precision is the decimals that reach 1 mHz
// or 1 ns, and minOrder is always its negative here.
struct Properties {
    UnitQuantity quantity;
    const char* unit;
    int exponent;
    int precision;
    int displayPrecision;
    int minOrder;
};

TEST(UnitProperties, EachUnitAndEveryUnknownTextTakesItsColumn)
{
    std::vector<Properties> cases = {
        {QuantityFrequency, "GHz", 9, 12, 9, -12},
        {QuantityFrequency, "MHz", 6, 9, 6, -9},
        {QuantityFrequency, "KHz", 3, 6, 3, -6},
        {QuantityFrequency, "Hz", 0, 3, 0, -3},
        {QuantityTime, "s", 9, 9, 9, -9},
        {QuantityTime, "ms", 6, 6, 6, -6},
        {QuantityTime, "\u00b5s", 3, 3, 3, -3},
        {QuantityTime, "ns", 0, 0, 0, 0},
        {QuantityPower, "dBm", 0, 2, 2, -2},
        {QuantityPower, "mV", 0, 2, 2, -2},
        {QuantityPower, "anything", 0, 2, 2, -2},
        {QuantityNone, "", 0, 0, 0, 0},
        {QuantityNone, "GHz", 0, 0, 0, 0},
        {static_cast<UnitQuantity>(9), "GHz", 0, 0, 0, 0},
        {static_cast<UnitQuantity>(-1), "s", 0, 0, 0, 0},
    };
    // An unknown text gets the properties of the base unit: Hz for frequency, ns for time.
    for (const char* text : kNotUnits) {
        cases.push_back({QuantityFrequency, text, 0, 3, 0, -3});
        cases.push_back({QuantityTime, text, 0, 0, 0, 0});
    }
    for (const Properties& c : cases) {
        SCOPED_TRACE(std::to_string(c.quantity) + " \"" + c.unit + "\"");
        const QString unit = QString::fromUtf8(c.unit);
        EXPECT_EQ(unitExponent(c.quantity, unit), c.exponent);
        EXPECT_EQ(unitPrecision(c.quantity, unit), c.precision);
        EXPECT_EQ(unitDisplayPrecision(c.quantity, unit), c.displayPrecision);
        EXPECT_EQ(unitMinOrder(c.quantity, unit), c.minOrder);
    }
}

// known is the expected return, and canonical the value written for any outcome. An unknown unit
// writes the input value through unchanged.
struct Conversion {
    UnitQuantity quantity;
    const char* unit;
    double value;
    bool known;
    double canonical;
};

TEST(UnitToCanonical, ScalesKnownUnitsAndKeepsTheValueForOthers)
{
    // 107 dBµV is 107 - 106.99 = 0.0103 dBm. 0 mV has no dBm, so it fails and writes the 0
    // through.
    std::vector<Conversion> cases = {
        {QuantityFrequency, "GHz", 2.4, true, 2.4e9},
        {QuantityFrequency, "MHz", 1, true, 1e6},
        {QuantityFrequency, "KHz", 9, true, 9e3},
        {QuantityFrequency, "Hz", 0.5, true, 0.5},
        {QuantityTime, "s", 2.5, true, 2.5e9},
        {QuantityTime, "ms", 3, true, 3e6},
        {QuantityTime, "\u00b5s", 1.5, true, 1500},
        {QuantityTime, "ns", 31, true, 31},
        {QuantityPower, "dBm", -10, true, -10},
        {QuantityPower, "dB\u00b5V", 107, true, 0.010299956639812535},
        {QuantityPower, "mV", 1000, true, 13.010299956639813},
        {QuantityPower, "mV", 0, false, 0},
        {QuantityNone, "", 42, true, 42},
        {QuantityNone, "Hz", 42, false, 42},
        {static_cast<UnitQuantity>(4), "", 42, false, 42},
    };
    for (const char* text : kNotUnits) {
        cases.push_back({QuantityFrequency, text, 7, false, 7});
        cases.push_back({QuantityTime, text, 7, false, 7});
        cases.push_back({QuantityPower, text, 7, false, 7});
    }
    for (const Conversion& c : cases) {
        SCOPED_TRACE(std::to_string(c.quantity) + " " + std::to_string(c.value) + " \"" + c.unit + "\"");
        const QString unit = QString::fromUtf8(c.unit);
        double canonical = -99;
        EXPECT_EQ(unitToCanonical(c.quantity, unit, c.value, canonical), c.known);
        EXPECT_DOUBLE_EQ(canonical, c.canonical);
        // Each conversion that succeeds must come back through canonicalToUnit to within 1e-12 of
        // the input.
        if (!c.known) continue;
        double back = -99;
        EXPECT_TRUE(canonicalToUnit(c.quantity, unit, canonical, back));
        EXPECT_NEAR(back, c.value, 1e-12 * std::abs(c.value));
    }
}

TEST(CanonicalToUnit, DividesAndRefusesUnknownUnits)
{
    double value = -99;
    EXPECT_TRUE(canonicalToUnit(QuantityFrequency, "MHz", 2.5e6, value));
    EXPECT_DOUBLE_EQ(value, 2.5);
    EXPECT_TRUE(canonicalToUnit(QuantityTime, QString::fromUtf8("\u00b5s"), 1500, value));
    EXPECT_DOUBLE_EQ(value, 1.5);
    // The refusal writes the canonical 1500 through unchanged, as the next check shows.
    EXPECT_FALSE(canonicalToUnit(QuantityTime, "us", 1500, value));
    EXPECT_EQ(value, 1500);
    EXPECT_FALSE(canonicalToUnit(QuantityPower, "W", 10, value));
    EXPECT_TRUE(canonicalToUnit(QuantityNone, "", 3, value));
    EXPECT_FALSE(canonicalToUnit(QuantityNone, "%", 3, value));
}

TEST(PowerToDbm, ConvertsTheFourPowerUnits)
{
    const struct {
        double value;
        const char* unit;
        double dbm;
    } cases[] = {
        {-10, "dBm", -10},
        {107, "dB\u00b5V", 0.010299956639812535},
        {1000, "mV", 13.010299956639813},
        {1e6, "\u00b5V", 13.010299956639813},
        {std::sqrt(50.0) * 1000, "mV", 30},  // 1 W across 50 ohm
        {1, "\u00b5V", -106.98970004336019},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " " + c.unit);
        double dbm = -99;
        ASSERT_TRUE(powerToDbm(c.value, c.unit, dbm));
        EXPECT_DOUBLE_EQ(dbm, c.dbm);
    }
    // 1000 mV and 1e6 µV must give bit-identical results, not only close ones.
    double mv = 0;
    double uv = 0;
    ASSERT_TRUE(powerToDbm(1000, "mV", mv));
    ASSERT_TRUE(powerToDbm(1e6, "\u00b5V", uv));
    EXPECT_EQ(uv, mv);
    EXPECT_EQ(mv, 13.010299956639813);
}

TEST(PowerToDbm, AVoltageMustBeAboveZeroAndTheUnitKnown)
{
    // Zero, negative zero, negative values, minus infinity and NaN voltages all fail, and dbm
    // keeps its 77.
    for (const char* unit : {"mV", "\u00b5V"})
        for (const double value : {0.0, -0.0, -1.0, -kInf, kNan}) {
            SCOPED_TRACE(std::string(unit) + " " + std::to_string(value));
            double dbm = 77;
            EXPECT_FALSE(powerToDbm(value, unit, dbm));
            EXPECT_EQ(dbm, 77);
        }
    // Unknown texts fail in both directions, and neither output is touched.
    for (const char* unit : kNotUnits) {
        SCOPED_TRACE(unit);
        double dbm = 77;
        EXPECT_FALSE(powerToDbm(1, unit, dbm));
        EXPECT_EQ(dbm, 77);
        double value = 77;
        EXPECT_FALSE(dbmToPower(1, unit, value));
        EXPECT_EQ(value, 77);
    }
}

TEST(DbmToPower, IsTheInverseOfPowerToDbm)
{
    for (const char* unit : {"dBm", "dB\u00b5V", "\u00b5V", "mV"})
        for (const double dbm : {-140.0, -60.5, 0.0, 13.010299956639813, 25.0}) {
            SCOPED_TRACE(std::string(unit) + " " + std::to_string(dbm));
            double value = 0;
            ASSERT_TRUE(dbmToPower(dbm, unit, value));
            double again = 0;
            ASSERT_TRUE(powerToDbm(value, unit, again));
            EXPECT_NEAR(again, dbm, 1e-12);
        }
    double mv = 0;
    ASSERT_TRUE(dbmToPower(13.010299956639813, "mV", mv));
    EXPECT_DOUBLE_EQ(mv, 1000);
    double dbuv = 0;
    // 0 dBm corresponds to 106.99 dBµV, the offset used throughout.
    ASSERT_TRUE(dbmToPower(0, "dB\u00b5V", dbuv));
    EXPECT_DOUBLE_EQ(dbuv, 106.98970004336019);
}

struct ListCase {
    double value;
    const char* unit;
    double canonical;
    double shownValue;
    const char* shownUnit;
};

using PlainListForm = double (*)(double&, std::string&, double, const std::string&);

// Each form starts from the value -1 and the unit "unset", so the writes are visible. The display
// value is checked to a relative 1e-9.
template <std::size_t N>
void expectListCases(const ListCase (&cases)[N], PlainListForm form)
{
    for (const ListCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " " + c.unit);
        double value = -1;
        std::string unit = "unset";
        EXPECT_DOUBLE_EQ(form(value, unit, c.value, c.unit), c.canonical);
        EXPECT_NEAR(value, c.shownValue, 1e-9 * std::abs(c.shownValue));
        EXPECT_EQ(unit, c.shownUnit);
    }
}

TEST(NormalizeList, FrequencyAndTimeTakeTheReadableUnitAndUnknownUnitsAreCanonical)
{
    // Unknown units ("khz" and "") take the value as Hz. Zero and negative values show in Hz.
    const ListCase frequencies[] = {
        {2.4e9, "Hz", 2.4e9, 2.4, "GHz"},
        {2400, "MHz", 2.4e9, 2.4, "GHz"},
        {0.5, "KHz", 500, 500, "Hz"},
        {999.5, "MHz", 999.5e6, 999.5, "MHz"},
        {9, "KHz", 9000, 9, "KHz"},
        {5, "khz", 5, 5, "Hz"},
        {5, "", 5, 5, "Hz"},
        {0, "GHz", 0, 0, "Hz"},
        {-3, "MHz", -3e6, -3e6, "Hz"},
    };
    expectListCases(frequencies, normalizeListFreq);
    // "us" with ASCII u is unknown, so 1500 is taken as ns and shown as 1.5 µs. The Greek mu is
    // unknown too: 2 stays 2 ns.
    const ListCase times[] = {
        {999, "ns", 999, 999, "ns"},   {1000, "ns", 1000, 1, "\u00b5s"}, {1.5, "\u00b5s", 1500, 1.5, "\u00b5s"},
        {2500, "ms", 2.5e9, 2.5, "s"}, {5000, "s", 5e12, 5000, "s"},     {1500, "us", 1500, 1.5, "\u00b5s"},
        {2, "\u03bcs", 2, 2, "ns"},    {0.4, "ns", 0.4, 0.4, "ns"},      {-2, "s", -2e9, -2e9, "ns"},
    };
    expectListCases(times, normalizeListTime);
}

TEST(NormalizeList, PowerKeepsItsUnitAndShowsAnUnconvertibleValueAsGiven)
{
    // Power keeps the given unit. A value that cannot be converted (0 mV, -5 µV, the unknown "uV")
    // comes back unchanged as both the result and the display value.
    const ListCase cases[] = {
        {-10, "dBm", -10, -10, "dBm"},
        {1000, "mV", 13.010299956639813, 1000, "mV"},
        {107, "dB\u00b5V", 0.010299956639812535, 107, "dB\u00b5V"},
        {0, "mV", 0, 0, "mV"},
        {-5, "\u00b5V", -5, -5, "\u00b5V"},
        {12, "uV", 12, 12, "uV"},
    };
    expectListCases(cases, normalizeListPower);
}

TEST(RangeNotices, KeepTheirWordingWithTheDoubledBlank)
{
    const struct {
        QString notice;
        const char* text;
    } cases[] = {
        {getFreqRangeToast(9000, 6e9, ""), "Valid  range: 9 KHz to 6 GHz"},
        {getFreqRangeToast(9000, 6e9, "RF"), "Valid RF  range: 9 KHz to 6 GHz"},
        {getFreqRangeToast(0.001, 1234567.891, ""), "Valid  range: 0.001 Hz to 1.23457 MHz"},
        {getFreqRangeToast(-5, 1e9, "AM"), "Valid AM  range: -5 Hz to 1 GHz"},
        {getTimeRangeToast(10, 1e9, "Width"), "Valid Width  range: 10 ns to 1 s"},
        {getTimeRangeToast(1500, 5e12, ""), "Valid  range: 1.5 \u00b5s to 5000 s"},
        {getPowerRangeToast(-120, 20, "Power"), "Valid Power  range: -120 dBm to 20 dBm"},
        {getPowerRangeToast(-120, 20, ""), "Valid  range: -120 dBm to 20 dBm"},
        {getPowerRangeToast(-120.123456, 1e7, ""), "Valid  range: -120.123 dBm to 1e+07 dBm"},
        {getPowerRangeToast(0.5, 1e-5, ""), "Valid  range: 0.5 dBm to 1e-05 dBm"},
        // A label is text, never a place holder.
        {getPowerRangeToast(1, 2, "%2 %1"), "Valid %2 %1  range: 1 dBm to 2 dBm"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.notice, QString::fromUtf8(c.text));
}

TEST(FormatNumber, DropsTrailingZerosAfterThePointOnly)
{
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {1.5, 3, "1.5"},  {2, 3, "2"},          {100, 0, "100"},   {100, 2, "100"},  {0.4, 0, "0"},
        {1e-4, 3, "0"},   {-2.5, 2, "-2.5"},    {10.1, 2, "10.1"}, {1, -3, "1"},     {1234.5678, 6, "1234.5678"},
        {2.4, 12, "2.4"}, {0.0005, 3, "0.001"}, {kInf, 3, "inf"},  {kNan, 3, "nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " / " + std::to_string(c.decimals));
        EXPECT_EQ(formatNumber(c.value, c.decimals), QString::fromUtf8(c.text));
    }
}

TEST(FormatValue, ShowsTheReadableUnitToItsResolution)
{
    const struct {
        QString text;
        const char* expected;
    } cases[] = {
        {formatFrequency(1.5e6, "Hz"), "1.5 MHz"},
        {formatFrequency(2.4, "GHz"), "2.4 GHz"},
        {formatFrequency(1234.5678, "Hz"), "1.234568 KHz"},  // millihertz resolution
        {formatFrequency(0.0015, "KHz"), "1.5 Hz"},
        {formatFrequency(0, "Hz"), "0 Hz"},
        {formatFrequency(7, "hz"), "7 Hz"},
        {formatTime(0.4, "ns"), "0 ns"},
        {formatTime(1500, "ns"), "1.5 \u00b5s"},
        {formatTime(1.0000004, "ms"), "1 ms"},  // nanosecond resolution
        {formatTime(2, "ms"), "2 ms"},
        {formatTime(1500, "us"), "1.5 \u00b5s"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, QString::fromUtf8(c.expected));
}

TEST(ParseDouble, ReadsATrimmedFiniteNumberOnly)
{
    const struct {
        const char* text;
        bool isNumber;
        double value;
    } cases[] = {
        {" 12.5 ", true, 12.5}, {"\t-3e2\n", true, -300}, {".5", true, 0.5},      {"+7", true, 7},
        {"0", true, 0},         {"abc", false, 0},        {"", false, 0},         {"   ", false, 0},
        {"nan", false, 0},      {"NaN", false, 0},        {"inf", false, 0},      {"-inf", false, 0},
        {"1e999", false, 0},    {"12,5", false, 0},       {"12.5 MHz", false, 0}, {"1 2", false, 0},
        {"0x10", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        double value = 99;
        EXPECT_EQ(parseDouble(QString::fromUtf8(c.text), value), c.isNumber);
        EXPECT_EQ(value, c.value);
    }
}

}  // namespace
