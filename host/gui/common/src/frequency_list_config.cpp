/*
 * Adapts a list of list_point steps to the generic list editor. It supplies the columns, cell text
 * and edit requests, applies edits, creates defaults and deletes rows, round-trips the steps
 * through JSON and validates them, leaving list handling to the list_steps helpers. Edits and
 * validation are checked against the FrequencyListLimits copied at construction. Frequency and
 * dwell keep whatever value and unit normalizeListFreq or normalizeListTime choose, while power is
 * converted on every edit or load and stored in dBm. The point list is held by pointer and may be
 * null; each helper receives it unchanged.
 */
#include "gui_common/frequency_list_config.h"

#include "gui_common/units.h"
#include "list_config_steps.h"

#include <QJsonObject>

#include <iterator>
#include <memory>

namespace {

using list_steps::fail;
using list_steps::text;

// Values are indexes into kColumns and must follow its order.
enum Column : int {
    StepColumn = 0,
    FrequencyColumn,
    PowerColumn,
    DwellColumn,
    AdvanceColumn
};

// The third field is the default editable flag: the step number is never editable, and column()
// overrides the dwell flag with m_dwellEditable.
constexpr list_steps::ColumnSpec kColumns[] = {
    {"Step", StepIndex, false}, {"Frequency", Frequency, true}, {"Power", Power, true},
    {"Dwell Time", Time, true}, {"Adv.", Choice, true},
};
constexpr int kColumnCount = static_cast<int>(std::size(kColumns));

constexpr char kDbm[] = "dBm";
constexpr char kRun[] = "Run";
constexpr char kWait[] = "Wait";
// The power units an edit offers, in the editor's order.
constexpr const char* kPowerUnits[] = {"dB\u00b5V", "\u00b5V", "mV", kDbm};

constexpr char kInvalidCell[] = "Invalid list cell";
constexpr char kBadAdvance[] = "Advance must be Run or Wait";
constexpr char kNotNumber[] = "Invalid numeric value";
constexpr char kFrequencyOutside[] = "Frequency is outside the valid range";
constexpr char kPowerOutside[] = "Power is outside the valid range";
constexpr char kDwellOutside[] = "Dwell time is outside the valid range";
constexpr char kInvalidFilePower[] = "List file contains an invalid power value";

// Messages the shared list_steps helpers report for storage, row, empty-list and file-load errors.
constexpr list_steps::Sentences kSentences = {"Frequency list storage is not available", "Select a valid list row",
                                              "A list must contain at least one step", "List file contains no steps",
                                              "List file contains no valid steps"};

// The file members of a step.
constexpr char kStepNumberKey[] = "StepNumber";
constexpr char kFrequencyKey[] = "Frequency";
constexpr char kFreqUnitsKey[] = "FreqUnits";
constexpr char kPowerKey[] = "Power";
constexpr char kPowerUnitsKey[] = "PowerUnits";
constexpr char kDwellTimeKey[] = "DwellTime";
constexpr char kDwellUnitsKey[] = "DwellUnits";
constexpr char kAdvanceKey[] = "Advance";
constexpr char kLastKey[] = "Last";

// A stored frequency or time in its canonical unit within the limits; an unknown unit cannot
// be packed, so it is never within.
bool storedWithin(UnitQuantity quantity, double value, const std::string& unit, double minimum, double maximum)
{
    double canonical = 0;
    return unitToCanonical(quantity, text(unit), value, canonical) && withinRange(canonical, minimum, maximum);
}

// Units are written as stored, so a saved power is in dBm once it has passed through an edit or
// readStep.
QJsonObject writeStep(const list_point& point)
{
    QJsonObject step;
    step.insert(QLatin1String(kStepNumberKey), point.step_number);
    step.insert(QLatin1String(kFrequencyKey), point.frequency);
    step.insert(QLatin1String(kFreqUnitsKey), text(point.freq_units));
    step.insert(QLatin1String(kPowerKey), point.power);
    step.insert(QLatin1String(kPowerUnitsKey), text(point.power_units));
    step.insert(QLatin1String(kDwellTimeKey), point.dwell_time);
    step.insert(QLatin1String(kDwellUnitsKey), text(point.dwell_units));
    step.insert(QLatin1String(kAdvanceKey), text(point.advance));
    step.insert(QLatin1String(kLastKey), point.last);
    return step;
}

// Missing members fall back to 0, "Hz", "dBm", "ns" and "Run". Frequency and dwell units are taken
// as written, and storedWithin in validateSteps is what rejects an unknown one. Power is converted
// to dBm here, and a power unit powerToDbm does not accept fails the step.
bool readStep(const QJsonObject& step, list_point& point, QString& error)
{
    using namespace list_steps;
    point.step_number = integralMember(step, kStepNumberKey, 0);
    point.frequency = numberMember(step, kFrequencyKey, 0);
    point.freq_units = textMember(step, kFreqUnitsKey, "Hz");
    const double power = numberMember(step, kPowerKey, 0);
    const std::string powerUnits = textMember(step, kPowerUnitsKey, kDbm);
    point.dwell_time = numberMember(step, kDwellTimeKey, 0);
    point.dwell_units = textMember(step, kDwellUnitsKey, "ns");
    point.advance = textMember(step, kAdvanceKey, kRun);
    point.last = integralMember(step, kLastKey, 0);
    if (!powerToDbm(power, powerUnits, point.power)) return fail(error, kInvalidFilePower);
    point.power_units = kDbm;
    return true;
}

}  // namespace

FrequencyListConfig::FrequencyListConfig(ListPoints* points, const FrequencyListLimits& limits)
    : m_points(points), m_limits(limits)
{}

int FrequencyListConfig::kind() const
{
    return 0;
}

QString FrequencyListConfig::jsonRootName() const
{
    return QStringLiteral("KavriList");
}

int FrequencyListConfig::rowCount() const
{
    return list_steps::rowCount(m_points);
}

int FrequencyListConfig::columnCount() const
{
    return kColumnCount;
}

// Dwell editability can change at run time, so it is read on every call instead of taken from
// kColumns.
ListColumn FrequencyListConfig::column(int column) const
{
    ListColumn shown = list_steps::columnAt(kColumns, kColumnCount, column);
    if (column == DwellColumn) shown.editable = m_dwellEditable;
    return shown;
}

// A row outside the list gives empty text. Power is always shown in dBm with up to six digits,
// whatever unit was entered.
QString FrequencyListConfig::cellText(int row, int column) const
{
    const list_point* point = pointAt(row);
    if (point == nullptr) return QString();
    switch (column) {
    case StepColumn:
        return QString::number(point->step_number);
    case FrequencyColumn:
        return formatFrequency(point->frequency, point->freq_units);
    case PowerColumn:
        return formatNumber(point->power, 6) + QStringLiteral(" dBm");
    case DwellColumn:
        return formatTime(point->dwell_time, point->dwell_units);
    case AdvanceColumn:
        return text(point->advance);
    default:
        return QString();
    }
}

// startEditRequest is given whether the row exists and decides whether the cell can be edited.
// When it refuses, no column fields are filled and false is returned.
bool FrequencyListConfig::getEditRequest(int row, int column, ListEditRequest& request) const
{
    const list_point* point = pointAt(row);
    if (!list_steps::startEditRequest(*this, point != nullptr, row, column, request)) return false;
    switch (column) {
    case FrequencyColumn:
        // The value is written with the fixed precision of its current unit; the first four
        // frequency unit names are offered.
        request.value =
            list_steps::fixedText(point->frequency, unitPrecision(QuantityFrequency, text(point->freq_units)));
        request.unit = text(point->freq_units);
        request.units = list_steps::unitList(unitNames[QuantityFrequency], 4);
        request.minimum = m_limits.frequencyMin;
        request.maximum = m_limits.frequencyMax;
        break;
    case PowerColumn:
        // The editor starts in dBm, and a sign is allowed because dBm values can be negative.
        request.value = list_steps::significantText(point->power);
        request.unit = QString::fromUtf8(kDbm);
        request.units = list_steps::unitList(kPowerUnits, static_cast<int>(std::size(kPowerUnits)));
        request.minimum = m_limits.powerMin;
        request.maximum = m_limits.powerMax;
        request.signAllowed = true;
        break;
    case DwellColumn:
        request.value = list_steps::fixedText(point->dwell_time, unitPrecision(QuantityTime, text(point->dwell_units)));
        request.unit = text(point->dwell_units);
        request.units = list_steps::unitList(unitNames[QuantityTime], 4);
        request.minimum = m_limits.dwellMin;
        request.maximum = m_limits.dwellMax;
        break;
    case AdvanceColumn:
        request.value = text(point->advance);
        // A choice edit between Run and Wait with no decimal point.
        request.units = QStringList{QString::fromUtf8(kRun), QString::fromUtf8(kWait)};
        request.decimalAllowed = false;
        break;
    default:
        break;
    }
    return true;
}

// Nothing in the point changes unless the new value passes every check; the step column is refused
// as not editable.
bool FrequencyListConfig::applyEdit(const ListEditRequest& request, const ListEditValue& value, QString& error)
{
    list_point* point = pointAt(request.row);
    if (point == nullptr || request.column < FrequencyColumn || request.column > AdvanceColumn)
        return fail(error, kInvalidCell);
    if (request.column == AdvanceColumn) {
        // The match is case-sensitive, so "run" is refused.
        if (value.text != QLatin1String(kRun) && value.text != QLatin1String(kWait)) return fail(error, kBadAdvance);
        point->advance = value.text.toStdString();
        return true;
    }
    double number = 0;
    if (!parseDouble(value.text, number)) return fail(error, kNotNumber);
    const std::string unit = value.unit.toStdString();
    double shown = 0;
    std::string shownUnit;
    switch (request.column) {
    case FrequencyColumn: {
        // Returns the frequency in Hz for the range check and fills the shown value and unit that
        // get stored.
        const double hz = normalizeListFreq(shown, shownUnit, number, unit);
        if (!withinRange(hz, m_limits.frequencyMin, m_limits.frequencyMax)) return fail(error, kFrequencyOutside);
        point->frequency = shown;
        point->freq_units = shownUnit;
        return true;
    }
    case PowerColumn: {
        double dbm = 0;
        if (!powerToDbm(number, unit, dbm) || !withinRange(dbm, m_limits.powerMin, m_limits.powerMax))
            return fail(error, kPowerOutside);
        point->power = dbm;
        point->power_units = kDbm;
        return true;
    }
    // Only the dwell column reaches here, since the range check above leaves no other.
    default: {
        const double ns = normalizeListTime(shown, shownUnit, number, unit);
        if (!withinRange(ns, m_limits.dwellMin, m_limits.dwellMax)) return fail(error, kDwellOutside);
        point->dwell_time = shown;
        point->dwell_units = shownUnit;
        return true;
    }
    }
}

// If appending the default fails, the list stays empty.
bool FrequencyListConfig::clearAndCreateDefault(QString& error)
{
    destroyPoints();
    return addDefault(error);
}

// Uses the limits' defaults with units Hz, dBm and ns, the same units the limits are compared in.
bool FrequencyListConfig::addDefault(QString& error)
{
    auto point = std::make_unique<list_point>();
    point->frequency = m_limits.frequencyDefault;
    point->freq_units = "Hz";
    point->power = m_limits.powerDefault;
    point->power_units = kDbm;
    point->dwell_time = m_limits.dwellDefault;
    point->dwell_units = "ns";
    point->advance = kRun;
    return list_steps::append(m_points, std::move(point), kSentences, error);
}

bool FrequencyListConfig::deleteRow(int row, QString& error)
{
    return list_steps::deleteRow(m_points, row, kSentences, error);
}

QJsonArray FrequencyListConfig::toJson() const
{
    return list_steps::save(m_points, writeStep);
}

bool FrequencyListConfig::fromJson(const QJsonArray& steps, QString& error)
{
    return list_steps::load(m_points, steps, kSentences, readStep, error);
}

list_point* FrequencyListConfig::pointAt(int row) const
{
    return list_steps::pointAt(m_points, row);
}

void FrequencyListConfig::destroyPoints()
{
    list_steps::destroy(m_points);
}

void FrequencyListConfig::renumber()
{
    list_steps::renumber(m_points);
}

// Sets every step's dwell with no range check, which leaves an out-of-range value for
// validateSteps to report; a null list is left alone.
void FrequencyListConfig::setFixedDwell(double dwell, const std::string& unit)
{
    if (m_points == nullptr) return;
    for (list_point* point : *m_points) {
        point->dwell_time = dwell;
        point->dwell_units = unit;
    }
}

bool FrequencyListConfig::validateSteps(QString& error) const
{
    const FrequencyListLimits& limits = m_limits;
    // Returns the message for the first failed check, in the order frequency, power, dwell, or
    // nullptr when the step is within the limits. Power goes through powerToDbm with its stored
    // unit, so a non-dBm unit is still checked correctly.
    const auto check = [&limits](const list_point& point) -> const char* {
        double dbm = 0;
        if (!storedWithin(QuantityFrequency, point.frequency, point.freq_units, limits.frequencyMin,
                          limits.frequencyMax))
            return kFrequencyOutside;
        if (!powerToDbm(point.power, point.power_units, dbm) || !withinRange(dbm, limits.powerMin, limits.powerMax))
            return kPowerOutside;
        if (!storedWithin(QuantityTime, point.dwell_time, point.dwell_units, limits.dwellMin, limits.dwellMax))
            return kDwellOutside;
        return nullptr;
    };
    return list_steps::validate(m_points, check, error);
}
