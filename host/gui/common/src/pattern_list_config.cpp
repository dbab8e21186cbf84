/*
 * Adapts a list of pattern steps, each with an on time, an off time and a repetition count, to a
 * generic list editor. The shared list_steps helpers do the storage, appending, deleting, loading,
 * saving and validation. Cell text and edit requests read a step through pointAt. applyEdit parses
 * the entered text, checks it against m_limits, and writes back either the count or a time
 * re-expressed in a display unit. In JSON each step becomes an object with seven members; readStep
 * fills defaults for absent members, and validateSteps checks times and counts against the same
 * limits.
 */
#include "gui_common/pattern_list_config.h"

#include "gui_common/units.h"
#include "list_config_steps.h"

#include <QJsonObject>

#include <iterator>
#include <memory>

namespace {

using list_steps::fail;
using list_steps::text;

// The editable columns run from OnTimeColumn to RepetitionColumn without a gap, and applyEdit's
// range check on request.column depends on that order.
enum Column : int {
    StepColumn = 0,
    OnTimeColumn,
    OffTimeColumn,
    RepetitionColumn
};

// Rows follow the Column order; the third field is false only for the step number, the one column
// applyEdit also rejects.
constexpr list_steps::ColumnSpec kColumns[] = {
    {"Step", StepIndex, false},
    {"On Time", Time, true},
    {"Off Time", Time, true},
    {"Repetition", Count, true},
};
// Derived from the array, so adding a row to kColumns changes the column count with it.
constexpr int kColumnCount = static_cast<int>(std::size(kColumns));

// A repetition entered in "K" counts thousands.
constexpr char kThousands[] = "K";
// Example: 2.5 entered with unit "K" becomes 2500 repetitions.
constexpr double kThousandsFactor = 1000;
// The largest value of a uint32_t; repetitionCount clamps to it before casting.
constexpr double kCountMax = 4294967295.0;

// Error texts handed to fail(), which places them in the caller's error string.
constexpr char kInvalidCell[] = "Invalid pattern cell";
constexpr char kNotNumber[] = "Invalid numeric value";
constexpr char kTimeOutside[] = "Pattern time is outside the valid range";
constexpr char kCountOutside[] = "Repetition count is outside the valid range";

// Messages the list_steps helpers report for storage, selection, deletion and load failures of
// this list.
constexpr list_steps::Sentences kSentences = {"Pattern list storage is not available", "Select a valid pattern row",
                                              "A pattern must contain at least one step",
                                              "Pattern file contains no steps", "Pattern file contains no valid steps"};

// The file members of a step.
constexpr char kStepNumberKey[] = "StepNumber";
// Each time is saved with its own unit text next to it; the units are read back with "ns" as the
// default.
constexpr char kOnTimeKey[] = "OnTime";
constexpr char kOnTimeUnitsKey[] = "OnTimeTimeUnits";
constexpr char kOffTimeKey[] = "OffTime";
constexpr char kOffTimeUnitsKey[] = "OffTimeTimeUnits";
constexpr char kLoopsKey[] = "Loops";
constexpr char kLastKey[] = "Last";

// The entered count as an unsigned 32-bit number, truncated toward zero. Clamped in double
// arithmetic first, so no value makes the cast undefined.
uint32_t repetitionCount(double number, const QString& unit)
{
    // Examples: 2.5 with "K" gives 2500; 2.5 with no unit gives 2.5 and then truncates to 2.
    const double count = (unit == QLatin1String(kThousands) ? kThousandsFactor : 1) * number;
    // The negated comparison also sends NaN, zero and negatives to 0.
    if (!(count > 0)) return 0;
    // Example: 5000000 K is 5e9, past the limit, so the result is UINT32_MAX rather than a wrapped
    // value.
    if (count >= kCountMax) return UINT32_MAX;
    return static_cast<uint32_t>(count);
}

// Both bounds are inclusive.
bool countWithin(uint32_t count, const PatternListLimits& limits)
{
    return limits.loopsMin <= count && count <= limits.loopsMax;
}

// A stored time in ns within the limits; an unknown unit cannot be packed, so it never is.
bool timeWithin(double value, const std::string& unit, const PatternListLimits& limits)
{
    double ns = 0;
    // The time is converted to nanoseconds before the comparison, so 1 us and 1000 ns check the
    // same; a failed conversion yields false.
    return unitToCanonical(QuantityTime, text(unit), value, ns) && withinRange(ns, limits.timeMin, limits.timeMax);
}

// Writes all seven members; the units are stored as text, so readStep can restore them without
// loss.
QJsonObject writeStep(const pattern_point& point)
{
    QJsonObject step;
    step.insert(QLatin1String(kStepNumberKey), point.step_number);
    step.insert(QLatin1String(kOnTimeKey), point.on_time);
    step.insert(QLatin1String(kOnTimeUnitsKey), text(point.on_time_units));
    step.insert(QLatin1String(kOffTimeKey), point.off_time);
    step.insert(QLatin1String(kOffTimeUnitsKey), text(point.off_time_units));
    step.insert(QLatin1String(kLoopsKey), point.loops);
    step.insert(QLatin1String(kLastKey), point.last);
    return step;
}

// Never fails and leaves the error untouched; a missing member takes its default: 0 for numbers
// and last, "ns" for units, 1 for loops.
bool readStep(const QJsonObject& step, pattern_point& point, QString&)
{
    using namespace list_steps;
    point.step_number = integralMember(step, kStepNumberKey, 0);
    point.on_time = numberMember(step, kOnTimeKey, 0);
    point.on_time_units = textMember(step, kOnTimeUnitsKey, "ns");
    point.off_time = numberMember(step, kOffTimeKey, 0);
    point.off_time_units = textMember(step, kOffTimeUnitsKey, "ns");
    point.loops = integralMember(step, kLoopsKey, 1);
    point.last = integralMember(step, kLastKey, 0);
    return true;
}

}  // namespace

PatternListConfig::PatternListConfig(PatternPoints* points, const PatternListLimits& limits)
    : m_points(points), m_limits(limits)
{}

int PatternListConfig::kind() const
{
    return 1;
}

QString PatternListConfig::jsonRootName() const
{
    // Name of the JSON root under which this list's steps are saved and loaded.
    return QStringLiteral("KavriPattern");
}

int PatternListConfig::rowCount() const
{
    return list_steps::rowCount(m_points);
}

int PatternListConfig::columnCount() const
{
    return kColumnCount;
}

ListColumn PatternListConfig::column(int column) const
{
    return list_steps::columnAt(kColumns, kColumnCount, column);
}

QString PatternListConfig::cellText(int row, int column) const
{
    const pattern_point* point = pointAt(row);
    // An out-of-range row shows empty text instead of failing.
    if (point == nullptr) return QString();
    switch (column) {
    case StepColumn:
        return QString::number(point->step_number);
    case OnTimeColumn:
        // Times are shown in the unit stored with the step, not in nanoseconds.
        return formatTime(point->on_time, point->on_time_units);
    case OffTimeColumn:
        return formatTime(point->off_time, point->off_time_units);
    case RepetitionColumn:
        return QString::number(point->loops);
    default:
        return QString();
    }
}

bool PatternListConfig::getEditRequest(int row, int column, ListEditRequest& request) const
{
    const pattern_point* point = pointAt(row);
    // point is dereferenced below only after this returns true, which needs point to be non-null.
    if (!list_steps::startEditRequest(*this, point != nullptr, row, column, request)) return false;
    if (column == RepetitionColumn) {
        // The record carries the count unsigned; the editor shows it that way.
        request.value = QString::number(static_cast<uint32_t>(point->loops));
        // Two unit choices: none, meaning plain repetitions, or "K", meaning thousands.
        request.units = QStringList{QString(), QString::fromUtf8(kThousands)};
        request.minimum = m_limits.loopsMin;
        request.maximum = m_limits.loopsMax;
        return true;
    }
    // Any column past the count check is a time column; on chooses between the on and off fields.
    const bool on = column == OnTimeColumn;
    request.value = list_steps::significantText(on ? point->on_time : point->off_time);
    request.unit = text(on ? point->on_time_units : point->off_time_units);
    // The editor offers the first four time unit names.
    request.units = list_steps::unitList(unitNames[QuantityTime], 4);
    request.minimum = m_limits.timeMin;
    request.maximum = m_limits.timeMax;
    return true;
}

bool PatternListConfig::applyEdit(const ListEditRequest& request, const ListEditValue& value, QString& error)
{
    pattern_point* point = pointAt(request.row);
    // The step number column and unknown columns cannot be edited.
    if (point == nullptr || request.column < OnTimeColumn || request.column > RepetitionColumn)
        return fail(error, kInvalidCell);
    double number = 0;
    if (!parseDouble(value.text, number)) return fail(error, kNotNumber);
    if (request.column == RepetitionColumn) {
        // The limits are checked against the scaled and truncated count, not against the text as
        // entered.
        const uint32_t count = repetitionCount(number, value.unit);
        if (!countWithin(count, m_limits)) return fail(error, kCountOutside);
        // The count keeps its 32 bits; the record reads them back unsigned.
        point->loops = static_cast<int>(count);
        return true;
    }
    double shown = 0;
    std::string shownUnit;
    // Returns the time in nanoseconds for the range check and fills shown and shownUnit with the
    // form that is stored and displayed.
    const double ns = normalizeListTime(shown, shownUnit, number, value.unit.toStdString());
    // Out of range leaves the step unchanged.
    if (!withinRange(ns, m_limits.timeMin, m_limits.timeMax)) return fail(error, kTimeOutside);
    if (request.column == OnTimeColumn) {
        point->on_time = shown;
        point->on_time_units = shownUnit;
    } else {
        point->off_time = shown;
        point->off_time_units = shownUnit;
    }
    return true;
}

bool PatternListConfig::clearAndCreateDefault(QString& error)
{
    // Destroys every step and then adds one default step, so a successful call leaves exactly one
    // row.
    destroyPoints();
    return addDefault(error);
}

bool PatternListConfig::addDefault(QString& error)
{
    // A new step has both times at timeDefault in ns and the default repetition count.
    auto point = std::make_unique<pattern_point>();
    point->on_time = m_limits.timeDefault;
    point->on_time_units = "ns";
    point->off_time = m_limits.timeDefault;
    point->off_time_units = "ns";
    point->loops = static_cast<int>(m_limits.loopsDefault);
    return list_steps::append(m_points, std::move(point), kSentences, error);
}

bool PatternListConfig::deleteRow(int row, QString& error)
{
    return list_steps::deleteRow(m_points, row, kSentences, error);
}

QJsonArray PatternListConfig::toJson() const
{
    return list_steps::save(m_points, writeStep);
}

bool PatternListConfig::fromJson(const QJsonArray& steps, QString& error)
{
    return list_steps::load(m_points, steps, kSentences, readStep, error);
}

pattern_point* PatternListConfig::pointAt(int row) const
{
    return list_steps::pointAt(m_points, row);
}

void PatternListConfig::destroyPoints()
{
    list_steps::destroy(m_points);
}

void PatternListConfig::renumber()
{
    list_steps::renumber(m_points);
}

bool PatternListConfig::validateSteps(QString& error) const
{
    const PatternListLimits& limits = m_limits;
    // Returns nullptr for a valid step, otherwise the first failing message; both times are
    // checked before the count.
    const auto check = [&limits](const pattern_point& point) -> const char* {
        if (!timeWithin(point.on_time, point.on_time_units, limits) ||
            !timeWithin(point.off_time, point.off_time_units, limits))
            return kTimeOutside;
        // The count as the record carries it.
        if (!countWithin(static_cast<uint32_t>(point.loops), limits)) return kCountOutside;
        return nullptr;
    };
    // list_steps::validate runs check over the steps and turns a non-null result into the error.
    return list_steps::validate(m_points, check, error);
}
