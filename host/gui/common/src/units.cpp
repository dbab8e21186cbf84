/*
 * Converts frequency, time and power values between the units the GUI shows and each quantity's
 * canonical unit (Hz and ns as the range notices pass them, dBm for power), picks a readable
 * display unit, and builds number and range texts. Frequency and time share one list form:
 * unitNames gives each quantity's unit texts, the matching scale table gives canonical units per
 * unit, and calculateNormalization picks the column to show. Power goes through dBm, with µV and
 * mV converted on a 50 ohm load and dBµV by a fixed offset. The precision tables are looked up by
 * the same unit texts.
 */
#include "gui_common/units.h"

#include <cmath>
#include <iterator>

namespace {

// 20 log10 of a voltage across 50 ohm, relative to 1 W: sqrt(50) volts RMS make 1 W.
constexpr double kSqrt50 = 7.0710678118654755;
// dBµV to dBm on 50 ohm: 90 dB from µV to mW at 1 ohm, 10 log10(50) for the load.
constexpr double kDbuvAbove = 90;
// With kDbuvAbove this gives dBm = dBµV − 90 − 16.99, so 60 dBµV (1 mV) becomes −46.99 dBm, the
// same result as the voltage path in powerToDbm.
constexpr double kLoadDb = 16.989700043360187;
constexpr int kUnitColumns = 4;

// Column of `unit` in a row of unit names, or -1.
int columnOf(const char* const (&names)[kUnitColumns], const std::string& unit)
{
    for (int i = 0; i < kUnitColumns; ++i)
        if (unit == names[i]) return i;
    return -1;
}

// Per-unit numbers read by unitExponent, unitPrecision, unitDisplayPrecision and unitMinOrder; in
// the frequency and time tables exponent equals displayPrecision and minOrder is the negated
// precision.
struct UnitProperties {
    int exponent;
    int precision;
    int displayPrecision;
    int minOrder;
};

// By column of unitNames; an unknown unit takes the smallest unit's row.
constexpr UnitProperties kFrequencyProperties[kUnitColumns] = {
    {9, 12, 9, -12}, {6, 9, 6, -9}, {3, 6, 3, -6}, {0, 3, 0, -3}};  // GHz, MHz, KHz, Hz
constexpr int kHzColumn = 3;
constexpr UnitProperties kTimeProperties[kUnitColumns] = {
    {0, 0, 0, 0}, {3, 3, 3, -3}, {6, 6, 6, -6}, {9, 9, 9, -9}};  // ns, µs, ms, s
constexpr int kNsColumn = 0;
// Power has one row whatever the unit text, so dBm, dBµV, µV and mV all get two decimals.
constexpr UnitProperties kPowerProperties = {0, 2, 2, -2};
// Row for QuantityNone and any other quantity: no exponent and no decimals.
constexpr UnitProperties kNoProperties = {0, 0, 0, 0};

// Unit texts are matched exactly against unitNames; an unmatched frequency text falls back to the
// Hz row and an unmatched time text to the ns row rather than failing.
UnitProperties propertiesOf(UnitQuantity quantity, const QString& unit)
{
    switch (quantity) {
    case QuantityFrequency: {
        const int column = columnOf(unitNames[QuantityFrequency], unit.toStdString());
        return kFrequencyProperties[column < 0 ? kHzColumn : column];
    }
    case QuantityTime: {
        const int column = columnOf(unitNames[QuantityTime], unit.toStdString());
        return kTimeProperties[column < 0 ? kNsColumn : column];
    }
    case QuantityPower:
        return kPowerProperties;
    default:
        return kNoProperties;
    }
}

// The scales that belong to unitNames of the frequency and time list forms.
const double* listScales(UnitQuantity quantity)
{
    return quantity == QuantityFrequency ? kScale[FromGHz] : timeScales;
}

// Canonical units per unit of a frequency or time unit text; 0 for an unknown unit.
double unitFactor(UnitQuantity quantity, const std::string& unit)
{
    // A text absent from the row gives 0, which convert turns into failure and normalizeListValue
    // into "already canonical".
    const int column = columnOf(unitNames[quantity], unit);
    return column < 0 ? 0 : listScales(quantity)[column];
}

// Converts a frequency or time to the canonical unit (an unknown unit is taken as canonical)
// and chooses its display unit.
double normalizeListValue(UnitQuantity quantity, double& displayValue, std::string& displayUnit, double value,
                          const std::string& unit)
{
    const double factor = unitFactor(quantity, unit);
    const double canonical = factor == 0 ? value : value * factor;
    // The unit is chosen after conversion, so the display unit can differ from the input unit;
    // time lists run from the smallest unit upward and frequency lists from the largest downward,
    // hence the ascending flag.
    const CalcResult choice =
        calculateNormalization(canonical, kUnitColumns, listScales(quantity), quantity == QuantityTime);
    displayValue = choice.value;
    // choice.index stays below kUnitColumns because count caps calculateNormalization's search.
    displayUnit = unitNames[quantity][choice.index];
    return canonical;
}

// Volts per unit of the voltage units, and their inverse, as the two directions use them.
struct VoltageUnit {
    const char* name;
    double voltsPerUnit;
    double unitsPerVolt;
};
constexpr VoltageUnit kVoltageUnits[] = {{"\u00b5V", 1e-6, 1e6}, {"mV", 0.001, 1000}};

const VoltageUnit* voltageUnit(const std::string& unit)
{
    for (const VoltageUnit& candidate : kVoltageUnits)
        if (unit == candidate.name) return &candidate;
    return nullptr;
}

constexpr char kDbm[] = "dBm";
constexpr char kDbuv[] = "dB\u00b5V";

// General format, 6 significant digits, C locale: the numbers of the range notices.
QString noticeNumber(double value)
{
    return QString::number(value, 'g', 6);
}

// Adds the separating blank only when there is a label.
QString labelPart(const QString& label)
{
    return label.isEmpty() ? QString() : label + QLatin1Char(' ');
}

QString listRangeNotice(UnitQuantity quantity, double minimum, double maximum, const QString& label)
{
    double minimumShown = 0;
    double maximumShown = 0;
    std::string minimumUnit;
    std::string maximumUnit;
    // Passing the canonical unit's own name makes normalizeListValue apply that column's scale, so
    // only the display unit is chosen; the two ends pick their units independently and can show in
    // different units.
    const std::string canonical = unitNames[quantity][quantity == QuantityFrequency ? kHzColumn : kNsColumn];
    normalizeListValue(quantity, minimumShown, minimumUnit, minimum, canonical);
    normalizeListValue(quantity, maximumShown, maximumUnit, maximum, canonical);
    return QStringLiteral("Valid %1 range: %2 %3 to %4 %5")
        .arg(labelPart(label), noticeNumber(minimumShown), QString::fromStdString(minimumUnit),
             noticeNumber(maximumShown), QString::fromStdString(maximumUnit));
}

QString formatListValue(UnitQuantity quantity, double value, const std::string& unit)
{
    double shown = 0;
    std::string shownUnit;
    normalizeListValue(quantity, shown, shownUnit, value, unit);
    const QString unitText = QString::fromStdString(shownUnit);
    // Decimals come from the display unit's precision and formatNumber drops trailing zeros, so
    // 2.5 shown in MHz (precision 9) prints as "2.5 MHz".
    return formatNumber(shown, unitPrecision(quantity, unitText)) + QLatin1Char(' ') + unitText;
}

// Both directions between a unit and the canonical unit; `result` starts as the value.
bool convert(UnitQuantity quantity, const QString& unit, double value, double& result, bool toCanonical)
{
    // result holds the input even when the conversion fails; QuantityNone succeeds only with an
    // empty unit and leaves the value unchanged.
    result = value;
    switch (quantity) {
    case QuantityFrequency:
    case QuantityTime: {
        const double factor = unitFactor(quantity, unit.toStdString());
        if (factor == 0) return false;
        // Multiplying goes to canonical, dividing comes back: with 1000 canonical units per unit,
        // 2.5 becomes 2500 and 2500 becomes 2.5.
        result = toCanonical ? value * factor : value / factor;
        return true;
    }
    case QuantityPower:
        return toCanonical ? powerToDbm(value, unit.toStdString(), result)
                           : dbmToPower(value, unit.toStdString(), result);
    case QuantityNone:
        return unit.isEmpty();
    default:
        return false;
    }
}

}  // namespace

// Each of these four reads one field of the row propertiesOf picks, so its fallbacks apply to all
// of them.
int unitExponent(UnitQuantity quantity, const QString& unit)
{
    return propertiesOf(quantity, unit).exponent;
}

int unitPrecision(UnitQuantity quantity, const QString& unit)
{
    return propertiesOf(quantity, unit).precision;
}

int unitDisplayPrecision(UnitQuantity quantity, const QString& unit)
{
    return propertiesOf(quantity, unit).displayPrecision;
}

int unitMinOrder(UnitQuantity quantity, const QString& unit)
{
    return propertiesOf(quantity, unit).minOrder;
}

bool unitToCanonical(UnitQuantity quantity, const QString& unit, double value, double& result)
{
    return convert(quantity, unit, value, result, true);
}

bool canonicalToUnit(UnitQuantity quantity, const QString& unit, double value, double& result)
{
    return convert(quantity, unit, value, result, false);
}

bool powerToDbm(double value, const std::string& unit, double& dbm)
{
    // Units are compared exactly; dBm and dBµV need only an offset that works for any value,
    // negative included, while the voltage units need the logarithm.
    if (unit == kDbm) {
        dbm = value;
        return true;
    }
    if (unit == kDbuv) {
        dbm = value - kDbuvAbove - kLoadDb;
        return true;
    }
    const VoltageUnit* voltage = voltageUnit(unit);
    // Written so that NaN fails too: log10 needs a voltage above 0.
    if (voltage == nullptr || !(value > 0)) return false;
    // Worked: 1 mV is 0.001 V, divided by sqrt(50) gives 1.414e-4, log10 gives −3.849, times 20
    // gives −76.99, and plus 30 for W to mW gives −46.99 dBm.
    dbm = 30 + 20 * std::log10(value * voltage->voltsPerUnit / kSqrt50);
    return true;
}

bool dbmToPower(double dbm, const std::string& unit, double& value)
{
    if (unit == kDbm) {
        value = dbm;
        return true;
    }
    if (unit == kDbuv) {
        value = dbm + kDbuvAbove + kLoadDb;
        return true;
    }
    const VoltageUnit* voltage = voltageUnit(unit);
    if (voltage == nullptr) return false;
    // Inverse of powerToDbm: −46.99 dBm gives 10^(−3.849) = 1.414e-4, times sqrt(50) = 0.001 V,
    // times 1000 = 1 mV. Any dBm maps to a positive voltage, so this direction fails only for an
    // unknown unit.
    value = voltage->unitsPerVolt * kSqrt50 * std::pow(10.0, (dbm - 30) / 20);
    return true;
}

CalcResult calculateNormalization(double value, int count, const double* scales, bool ascending)
{
    // Without scales the value comes back unchanged at index 0; the third field carries the input
    // value in every case.
    if (scales == nullptr || count < 1) return {value, 0, value};
    int index = 0;
    // The search starts at column 0 and moves one column at a time; count − 1 caps the index, so a
    // value too large or too small for every column stops at the last column.
    double shown = value / scales[0];
    if (ascending) {
        // Ascending lists move up while the shown number is 1000 or more: with scales {1, 1e3,
        // 1e6, 1e9}, 2.5e6 goes 2.5e6, 2500, 2.5 and stops at index 2; a negative value stays at
        // index 0.
        while (shown >= 1000 && index < count - 1) {
            ++index;
            shown = value / scales[index];
        }
    } else {
        // Descending lists move down while the shown number is below 1, stopping before a zero
        // scale so nothing is divided by zero: with scales {1e9, 1e6, 1e3, 1}, 2.5e6 gives 0.0025
        // and then 2.5 at index 1, while zero or a negative value ends at the last column.
        while (shown < 1 && index < count - 1 && scales[index + 1] != 0) {
            ++index;
            shown = value / scales[index];
        }
    }
    return {shown, index, value};
}

double normalizeListFreq(double& displayValue, std::string& displayUnit, double value, const std::string& unit)
{
    return normalizeListValue(QuantityFrequency, displayValue, displayUnit, value, unit);
}

double normalizeListTime(double& displayValue, std::string& displayUnit, double value, const std::string& unit)
{
    return normalizeListValue(QuantityTime, displayValue, displayUnit, value, unit);
}

double normalizeListPower(double& displayValue, std::string& displayUnit, double value, const std::string& unit)
{
    double dbm = 0;
    // The power form keeps the caller's unit instead of choosing one; on failure the raw value
    // comes back both as the result and as displayValue.
    displayUnit = unit;
    if (!powerToDbm(value, unit, dbm)) {
        displayValue = value;
        return value;
    }
    // Converting back to the same unit gives displayValue the entry as that unit expresses it
    // after the round trip through dBm.
    dbmToPower(dbm, unit, displayValue);
    return dbm;
}

QString getFreqRangeToast(double minimumHz, double maximumHz, const QString& label)
{
    return listRangeNotice(QuantityFrequency, minimumHz, maximumHz, label);
}

QString getTimeRangeToast(double minimumNs, double maximumNs, const QString& label)
{
    return listRangeNotice(QuantityTime, minimumNs, maximumNs, label);
}

QString getPowerRangeToast(double minimumDbm, double maximumDbm, const QString& label)
{
    return QStringLiteral("Valid %1 range: %2 dBm to %3 dBm")
        .arg(labelPart(label), noticeNumber(minimumDbm), noticeNumber(maximumDbm));
}

QString formatNumber(double value, int decimals)
{
    // Negative decimals count as 0, and zeros are trimmed only after a point: 3 with 9 decimals
    // becomes "3.000000000", then "3.", then "3", while 1200 with 0 decimals stays "1200".
    QString text = QString::number(value, 'f', decimals < 0 ? 0 : decimals);
    if (!text.contains(QLatin1Char('.'))) return text;
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

QString formatFrequency(double value, const std::string& unit)
{
    return formatListValue(QuantityFrequency, value, unit);
}

QString formatTime(double value, const std::string& unit)
{
    return formatListValue(QuantityTime, value, unit);
}

bool parseDouble(const QString& text, double& result)
{
    bool isNumber = false;
    const double value = text.trimmed().toDouble(&isNumber);
    // The C-locale conversion reads "nan" and "inf" as numbers; no caller can use them.
    if (!isNumber || !std::isfinite(value)) {
        // A failed parse leaves result at 0, so a caller that ignores the return goes on with 0.
        result = 0;
        return false;
    }
    result = value;
    return true;
}

bool withinRange(double value, double minimum, double maximum)
{
    // Both ends are inclusive; a NaN value or bound is never within range.
    return minimum <= value && value <= maximum;
}
