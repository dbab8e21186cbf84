// The unit functions on real widgets: a frequency or time line edit with its unit combo, and
// the toast of a main window for the range notices.
#include "gui_common/toast_overlay.h"
#include "gui_common/units.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace {

// U+00B5, the micro sign used in the unit names. It is not the Greek mu U+03BC, which the unit
// functions do not accept.
const QString kMicro = QString::fromUtf8("\u00b5");

// The column starts at the enum value of set, so a shorter row lists the full frequency row from
// that column onward, without its largest units.
QStringList frequencyUnits(translations set)
{
    QStringList units;
    for (int column = set; column < 4; ++column) units << QString::fromUtf8(unitNames[QuantityFrequency][column]);
    return units;
}

QStringList timeUnits()
{
    QStringList units;
    // All four time unit names, from ns upwards, as the time cases read them.
    for (const char* unit : unitNames[QuantityTime]) units << QString::fromUtf8(unit);
    return units;
}

// A screen's value field and unit combo beside a main window with its toast; every change
// signal of the two widgets is counted.
class UnitWidgets : public ::testing::Test {
protected:
    // The edit's text is set to "typed", and the spies are cleared only afterwards. Only signals
    // from the function under test are counted, and a text change by that function is visible.
    void useUnits(const QStringList& units, const QString& current)
    {
        m_combo.clear();
        m_combo.addItems(units);
        m_combo.setCurrentText(current);
        m_edit.setText("typed");
        for (QSignalSpy* spy : {&m_textChanged, &m_indexChanged, &m_unitChanged}) spy->clear();
    }

    // Every case of kFieldCases through the plain widget forms.
    void expectFieldCases();

    // Every normalize call must change the edit and the combo without any of these three signals
    // reaching the screen.
    void expectNoSignals()
    {
        EXPECT_EQ(m_textChanged.count(), 0);
        EXPECT_EQ(m_indexChanged.count(), 0);
        EXPECT_EQ(m_unitChanged.count(), 0);
    }

    // The notice on screen, or an empty text when none shows; hides it for the next case.
    QString takeNotice()
    {
        // hideImmediate clears the notice, so a case that shows none is not credited with the
        // previous case's notice.
        const QString shown = m_toast.isVisible() ? m_toast.text() : QString();
        m_toast.hideImmediate();
        return shown;
    }

    QWidget m_window;
    // The toast is a child of m_window, built after it and destroyed before it. The spies come
    // after the widgets they watch for the same reason.
    ToastOverlay m_toast{&m_window};
    QLineEdit m_edit;
    QComboBox m_combo;
    QSignalSpy m_textChanged{&m_edit, &QLineEdit::textChanged};
    QSignalSpy m_indexChanged{&m_combo, QOverload<int>::of(&QComboBox::currentIndexChanged)};
    QSignalSpy m_unitChanged{&m_combo, &QComboBox::currentTextChanged};
};

struct FieldCase {
    // With canonical false, value is read in comboBefore's unit; with it true, value is already in
    // Hz or ns. result is the canonical value expected back, and text and unit are what the edit
    // and combo then show.
    int set;  // translations, or -1 for a time field
    const char* comboBefore;
    double value;
    bool canonical;
    double result;
    const char* text;
    const char* unit;
};

// For example, 1 MHz read from the combo is 1e6 Hz, shown back in MHz with 9 decimals. A value of
// 1500 in ns becomes 1.500 µs. A canonical 0.4 ns shows as "0" while 0.4 is still returned.
const FieldCase kFieldCases[] = {
    {FromGHz, "MHz", 1, false, 1e6, "1.000000000", "MHz"},
    {FromGHz, "Hz", 2.4e9, true, 2.4e9, "2.400000000000", "GHz"},
    {FromGHz, "GHz", 999.5e6, true, 999.5e6, "999.500000000", "MHz"},
    {FromGHz, "GHz", 0.5, true, 0.5, "0.500", "Hz"},
    {FromGHz, "MHz", 0, false, 0, "0.000", "Hz"},
    {FromGHz, "GHz", -1, false, -1e9, "-1000000000.000", "Hz"},
    {FromMHz, "KHz", 0.0005, false, 0.5, "0.500", "Hz"},
    {FromMHz, "Hz", 7e9, true, 7e9, "7000.000000000", "MHz"},
    {FromKHz, "KHz", 5000, false, 5e6, "5000.000000", "KHz"},
    {FromKHz, "KHz", 0.5, true, 0.5, "0.500", "Hz"},
    {-1, "ns", 999, true, 999, "999", "ns"},
    {-1, "s", 1000, true, 1000, "1.000", "\u00b5s"},
    {-1, "ns", 1500, false, 1500, "1.500", "\u00b5s"},
    {-1, "ms", 2.5, false, 2.5e6, "2.500000", "ms"},
    {-1, "s", 5000, false, 5e12, "5000.000000000", "s"},
    {-1, "\u00b5s", 0.4, true, 0.4, "0", "ns"},
};

void UnitWidgets::expectFieldCases()
{
    for (const FieldCase& c : kFieldCases) {
        SCOPED_TRACE(std::to_string(c.set) + " " + c.comboBefore + " " + std::to_string(c.value) +
                     (c.canonical ? " canonical" : ""));
        const bool time = c.set < 0;
        // A set of -1 marks a time field. The combo is refilled for each case before the call.
        useUnits(time ? timeUnits() : frequencyUnits(translations(c.set)), QString::fromUtf8(c.comboBefore));
        const double result = time ? normalizeTime(&m_edit, &m_combo, c.value, c.canonical)
                                   : normalizeFreq(&m_edit, &m_combo, c.value, c.canonical, translations(c.set));
        // The canonical value is returned even when the shown text is rounded, as with 0.4 ns
        // shown as "0".
        EXPECT_DOUBLE_EQ(result, c.result);
        EXPECT_EQ(m_edit.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(m_combo.currentText(), QString::fromUtf8(c.unit));
        expectNoSignals();
    }
}

// The field shows the canonical value in its readable unit, and the screen hears nothing of it.
TEST_F(UnitWidgets, NormalizeShowsTheReadableUnitWithoutAChangeSignal)
{
    expectFieldCases();
}

TEST_F(UnitWidgets, CheckingFormsShowTheValueAndReportOnlyOutsideTheLimits)
{
    // Both limits belong to the range: 9000 Hz and 6 GHz pass. 8999.999 Hz is shown as "8.999999"
    // KHz and reported.
    const struct {
        bool time;
        double value;
        double minimum;
        double maximum;
        bool inRange;
        const char* text;
        const char* unit;
        const char* notice;
    } cases[] = {
        {false, 9000, 9000, 6e9, true, "9.000000", "KHz", ""},
        {false, 6e9, 9000, 6e9, true, "6.000000000000", "GHz", ""},
        {false, 8999.999, 9000, 6e9, false, "8.999999", "KHz", "Valid  range: 9 KHz to 6 GHz"},
        {false, 6.5e9, 9000, 6e9, false, "6.500000000000", "GHz", "Valid  range: 9 KHz to 6 GHz"},
        {true, 20, 20, 1e9, true, "20", "ns", ""},
        {true, 1e9, 20, 1e9, true, "1.000000000", "s", ""},
        {true, 10, 20, 1e9, false, "10", "ns", "Valid  range: 20 ns to 1 s"},
        {true, 1.5e9, 20, 1e9, false, "1.500000000", "s", "Valid  range: 20 ns to 1 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + (c.time ? " ns" : " Hz"));
        // With canonical true and the combo in its base unit, value is taken as Hz or ns directly.
        useUnits(c.time ? timeUnits() : frequencyUnits(FromGHz), c.time ? "ns" : "Hz");
        // Preset to -1, so the check below proves that the result is written, out of range too.
        double result = -1;
        const bool inRange =
            c.time
                ? normalizeTime(&m_edit, &m_combo, c.value, true, c.minimum, c.maximum, &m_toast, &result, "")
                : normalizeFreq(&m_edit, &m_combo, c.value, true, FromGHz, c.minimum, c.maximum, &m_toast, &result, "");
        EXPECT_EQ(inRange, c.inRange);
        // The result holds the value whether or not it lies within the limits.
        EXPECT_EQ(result, c.value);
        EXPECT_EQ(m_edit.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(m_combo.currentText(), QString::fromUtf8(c.unit));
        EXPECT_EQ(takeNotice(), QString::fromUtf8(c.notice));
        expectNoSignals();
    }
}

TEST_F(UnitWidgets, TheLabelGoesIntoTheNotice)
{
    useUnits(frequencyUnits(FromMHz), "KHz");
    double result = 0;
    // 200 read as KHz is 200e3 Hz, above the 100 KHz maximum. The label goes between "Valid" and
    // the doubled blank, and the 0.1 Hz minimum keeps its decimal.
    EXPECT_FALSE(normalizeFreq(&m_edit, &m_combo, 200, false, FromMHz, 0.1, 100e3, &m_toast, &result, "AM"));
    EXPECT_EQ(result, 200e3);
    EXPECT_EQ(takeNotice(), "Valid AM  range: 0.1 Hz to 100 KHz");
    // With no combo the 2 is read as ns, above the 1 ns maximum. A null result pointer is
    // accepted.
    EXPECT_FALSE(normalizeTime(&m_edit, nullptr, 2, false, 0, 1, &m_toast, nullptr, "Delay"));
    EXPECT_EQ(takeNotice(), "Valid Delay  range: 0 ns to 1 ns");
}

// Missing widgets and odd inputs are skipped or read as the first unit, never a crash.
TEST_F(UnitWidgets, NullWidgetsAndOddInputsAreSkipped)
{
    // With no combo the value is read in the row's first unit: GHz for FromGHz, KHz for FromKHz,
    // ns for time.
    EXPECT_EQ(normalizeFreq(nullptr, nullptr, 1, false, FromGHz), 1e9);
    EXPECT_EQ(normalizeFreq(nullptr, nullptr, 1, false, FromKHz), 1e3);
    EXPECT_EQ(normalizeTime(nullptr, nullptr, 1, false), 1);

    useUnits(frequencyUnits(FromGHz), "KHz");
    // An edit without a combo shows 3 GHz with 12 decimals and leaves the combo alone. A combo
    // without an edit reads "KHz", returns 3e3 and leaves the edit's earlier text.
    EXPECT_EQ(normalizeFreq(&m_edit, nullptr, 3, false, FromGHz), 3e9);
    EXPECT_EQ(m_edit.text(), "3.000000000000");
    EXPECT_EQ(m_combo.currentText(), "KHz");
    EXPECT_EQ(normalizeFreq(nullptr, &m_combo, 3, false, FromGHz), 3e3);
    EXPECT_EQ(m_combo.currentText(), "KHz");
    EXPECT_EQ(m_edit.text(), "3.000000000000");

    // An empty combo counts as its first unit; a set outside the three rows as the full row.
    QComboBox empty;
    // The empty combo has no current unit, so the value is read as MHz, the first unit of the
    // FromMHz row.
    EXPECT_EQ(normalizeFreq(&m_edit, &empty, 2, false, FromMHz), 2e6);
    // Sets 7 and -1 lie outside the three rows and read the value in GHz, as the full row does.
    EXPECT_EQ(normalizeFreq(&m_edit, nullptr, 2, false, static_cast<translations>(7)), 2e9);
    EXPECT_EQ(m_edit.text(), "2.000000000000");
    EXPECT_EQ(normalizeFreq(&m_edit, nullptr, 2, false, static_cast<translations>(-1)), 2e9);

    // A combo index past the row's units counts as the first.
    useUnits(QStringList{"KHz", "Hz", "extra", "more"}, "more");
    // "more" is index 3, past the two units of the FromKHz row, so 4 is read as KHz.
    EXPECT_EQ(normalizeFreq(&m_edit, &m_combo, 4, false, FromKHz), 4e3);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    double result = 0;
    // NaN fails the range check. The result still receives NaN, the edit shows "nan" and the
    // notice appears.
    EXPECT_FALSE(normalizeFreq(&m_edit, &m_combo, nan, true, FromGHz, 0, 1e9, &m_toast, &result, ""));
    EXPECT_TRUE(std::isnan(result));
    EXPECT_EQ(m_edit.text(), "nan");
    EXPECT_EQ(takeNotice(), "Valid  range: 0 Hz to 1 GHz");
    // Infinity fails the range check even with every widget and output pointer null.
    EXPECT_FALSE(
        normalizeTime(nullptr, nullptr, std::numeric_limits<double>::infinity(), true, 0, 1e9, nullptr, nullptr, ""));
    // Index 9 lies past the four-entry decimal table, and the text comes out with no decimals: 1.5
    // shows as "2". With no table at all, 1.25 shows as "1".
    applyToWidgets(&m_edit, &m_combo, CalcResult{1.5, 9, 1.5}, kDec[0]);
    EXPECT_EQ(m_edit.text(), "2");
    applyToWidgets(&m_edit, nullptr, CalcResult{1.25, 1, 1.25}, nullptr);
    EXPECT_EQ(m_edit.text(), "1");
    expectNoSignals();
}

TEST_F(UnitWidgets, ListFormsWriteTheirOutputsAndReportOnlyOutsideTheLimits)
{
    double value = -1;
    std::string unit;
    // The list forms write a display value and unit even when out of range. 6.5 GHz exceeds 6 GHz,
    // so it is reported but still written.
    EXPECT_TRUE(normalizeListFreq(value, unit, 9e3, 6e9, 2.4, "GHz", &m_toast, ""));
    EXPECT_EQ(takeNotice(), "");
    EXPECT_FALSE(normalizeListFreq(value, unit, 9e3, 6e9, 6.5, "GHz", &m_toast, "RF"));
    EXPECT_DOUBLE_EQ(value, 6.5);
    EXPECT_EQ(unit, "GHz");
    EXPECT_EQ(takeNotice(), "Valid RF  range: 9 KHz to 6 GHz");
    // "khz" is no known unit, so 5 is taken as 5 Hz, below 9 KHz. The unit becomes "Hz", and a
    // null toast is accepted.
    EXPECT_FALSE(normalizeListFreq(value, unit, 9e3, 6e9, 5, "khz", nullptr, ""));
    EXPECT_EQ(unit, "Hz");

    // 1.5 µs is 1500 ns, within 20 ns to 1 s. 2 s is 2e9 ns, above 1e9.
    EXPECT_TRUE(normalizeListTime(value, unit, 20, 1e9, 1.5, "\u00b5s", &m_toast, ""));
    EXPECT_EQ(unit, "\u00b5s");
    EXPECT_EQ(takeNotice(), "");
    EXPECT_FALSE(normalizeListTime(value, unit, 20, 1e9, 2, "s", &m_toast, "Dwell"));
    EXPECT_DOUBLE_EQ(value, 2);
    EXPECT_EQ(unit, "s");
    EXPECT_EQ(takeNotice(), "Valid Dwell  range: 20 ns to 1 s");
}

TEST_F(UnitWidgets, ThePowerListFormShowsAPowerOnlyWithinTheLimits)
{
    double value = -1;
    std::string unit = "unset";
    double dbm = -99;
    // 1000 mV across 50 ohm is 1 V, or 20 mW, and 10 log10(20) gives 13.0103 dBm. The value and
    // unit keep what was given.
    EXPECT_TRUE(normalizeListPower(value, unit, -120, 20, 1000, "mV", &m_toast, &dbm, "Power"));
    EXPECT_DOUBLE_EQ(dbm, 13.010299956639813);
    EXPECT_NEAR(value, 1000, 1e-9);
    EXPECT_EQ(unit, "mV");
    EXPECT_EQ(takeNotice(), "");

    // Both limits belong to the range.
    for (const double limit : {-120.0, 20.0}) {
        // The dBm limits themselves are accepted and written unchanged.
        EXPECT_TRUE(normalizeListPower(value, unit, -120, 20, limit, "dBm", &m_toast, nullptr, ""));
        EXPECT_EQ(value, limit);
    }

    // Out of range: the dBm value is handed back, the display stays as it was.
    value = -1;
    unit = "unset";
    // 130 dBµV is 130 - 106.99, about 23.01 dBm, above 20. The dBm is still handed back, while the
    // display outputs keep "unset".
    EXPECT_FALSE(normalizeListPower(value, unit, -120, 20, 130, "dB\u00b5V", &m_toast, &dbm, "Power"));
    EXPECT_DOUBLE_EQ(dbm, 130 - 106.98970004336019);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(unit, "unset");
    EXPECT_EQ(takeNotice(), "Valid Power  range: -120 dBm to 20 dBm");

    // A power that cannot be converted touches nothing.
    for (const auto& [power, powerUnit] : {std::pair<double, const char*>{0, "mV"},
                                           {-1, "\u00b5V"},
                                           {std::numeric_limits<double>::quiet_NaN(), "mV"},
                                           {5, "uV"},
                                           {5, "dbm"}}) {
        SCOPED_TRACE(std::to_string(power) + " " + powerUnit);
        dbm = -99;
        // Zero and negative voltages, NaN, an ASCII "uV" and a lower-case "dbm" cannot be
        // converted. The outputs stay as they were and the toast shows the invalid-value notice
        // instead of a range.
        EXPECT_FALSE(normalizeListPower(value, unit, -120, 20, power, powerUnit, &m_toast, &dbm, "Power"));
        EXPECT_EQ(dbm, -99);
        EXPECT_EQ(value, -1);
        EXPECT_EQ(unit, "unset");
        EXPECT_EQ(takeNotice(), "Invalid power value or unit");
    }
    // The same failure with no toast and no dBm pointer only returns false.
    EXPECT_FALSE(normalizeListPower(value, unit, -120, 20, 5, "uV", nullptr, nullptr, ""));
}

TEST_F(UnitWidgets, RangeFunctionsShowTheirNoticeForTheDefaultTime)
{
    // 1000 ns reads as "1 µs" and 2.5e9 ns as "2.5 s". The power notice uses the toast's default
    // 3000 ms timeout.
    normalizeFreqRange(&m_toast, 9000, 6e9, "");
    EXPECT_EQ(takeNotice(), "Valid  range: 9 KHz to 6 GHz");
    normalizeTimeRange(&m_toast, 1000, 2.5e9, "Period");
    EXPECT_EQ(takeNotice(), "Valid Period  range: 1 " + kMicro + "s to 2.5 s");
    normalizePowerRange(&m_toast, -120, 20, "Power");
    EXPECT_TRUE(m_toast.isVisible());
    EXPECT_EQ(m_toast.findChild<QTimer*>()->interval(), 3000);
    EXPECT_EQ(takeNotice(), "Valid Power  range: -120 dBm to 20 dBm");
    // A null toast makes each range function do nothing, and the toast stays hidden.
    normalizeFreqRange(nullptr, 9000, 6e9, "");
    normalizeTimeRange(nullptr, 1, 2, "");
    normalizePowerRange(nullptr, 1, 2, "");
    EXPECT_FALSE(m_toast.isVisible());
}

// Numbers are C-locale texts whatever the user's locale: a German one writes "1,5" otherwise.
class UnitWidgetsGerman : public UnitWidgets {
protected:
    // The default locale is changed in SetUp and restored in TearDown. m_before holds the default
    // captured when the fixture was built, before SetUp ran.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void TearDown() override { QLocale::setDefault(m_before); }

    QLocale m_before;
};

TEST_F(UnitWidgetsGerman, ShowsAndReadsTheSameTexts)
{
    // Confirms the German default is active, so the checks below prove the texts ignore it.
    ASSERT_EQ(QLocale().toString(1.5), "1,5");
    expectFieldCases();
    useUnits(frequencyUnits(FromGHz), "Hz");
    // 1234567.891 Hz exceeds 1 MHz, and the notice writes 0.001 with a point, not a comma.
    EXPECT_FALSE(normalizeFreq(&m_edit, &m_combo, 1234567.891, true, FromGHz, 0.001, 1e6, &m_toast, nullptr, ""));
    EXPECT_EQ(takeNotice(), "Valid  range: 0.001 Hz to 1 MHz");
    EXPECT_EQ(getPowerRangeToast(-120.5, 20, "Power"), "Valid Power  range: -120.5 dBm to 20 dBm");
    EXPECT_EQ(formatFrequency(1.5e6, "Hz"), "1.5 MHz");
    EXPECT_EQ(formatNumber(2.25, 3), "2.25");
    double value = 0;
    EXPECT_TRUE(parseDouble(" 12.5 ", value));
    EXPECT_EQ(value, 12.5);
    // The comma form is refused, and the failed parse leaves value at 0.
    EXPECT_FALSE(parseDouble("12,5", value));
    EXPECT_EQ(value, 0);
}

}  // namespace
