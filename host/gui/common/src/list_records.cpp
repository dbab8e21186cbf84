/*
 * Turns list and pattern steps into the module's fixed-size binary records and joins them into a
 * command carrying a definite-length block: the command, " #", the count of length digits, the
 * length, the records and CRLF. Each field is scaled to its base unit, truncated toward zero and
 * checked against its range by whole(). listFields and patternFields stop at the first field that
 * fails and return its name. The misfit functions report that name without building anything,
 * SetListData and SetPattData encode a record only when every field fits, and dataBlock refuses
 * the whole block if any record comes back with the wrong size.
 */
#include "gui_common/list_records.h"

#include "step_records/list_record.h"
#include "step_records/pattern_record.h"

#include <cmath>
#include <cstdint>
#include <string>

static_assert(kListRecordSize == kavri::records::kListRecordSize &&
                  kPatternRecordSize == kavri::records::kPatternRecordSize,
              "the front panel's block sizes are the module's record sizes");

namespace {

// Frequencies to mHz; any other text is taken as it stands.
constexpr UnitScale kToMilliHz[] = {{"GHz", 1e12}, {"MHz", 1e9}, {"KHz", 1e6}, {"Hz", 1e3}};
// Dwell times to µs; "µs" and any other text as they stand.
constexpr UnitScale kToMicroS[] = {{"ns", 0.001}, {"ms", 1000}, {"s", 1e6}};
// Pattern times to ns; "ns" and any other text as they stand.
constexpr UnitScale kToNanoS[] = {{"\u00b5s", 1000}, {"ms", 1e6}, {"s", 1e9}};

// Inclusive bounds of a field, for the value truncated toward zero.
struct Range {
    double lowest;
    double highest;
};

constexpr Range kFrequencyRange = {0, 281474976710655.0};  // 2^48 - 1 mHz
constexpr Range kPowerRange = {-32768, 32767};             // 0.01 dBm
constexpr Range kDwellRange = {0, 1099511627775.0};        // 2^40 - 1 µs
// The largest double below 2^63, the first value a signed 64-bit field cannot hold.
constexpr Range kTimeRange = {-9223372036854775808.0, 9223372036854774784.0};
constexpr Range kLoopsRange = {0, 65535};

// The value truncated toward zero, when it is finite and lies within the range.
bool whole(double value, Range range, int64_t& out)
{
    // NaN compares false against both bounds, so without this test it would pass the range check
    // below and reach the cast.
    if (!std::isfinite(value)) return false;
    // E.g. 12.9 gives 12, and -0.7 gives -0, which equals 0 and so passes a lowest bound of 0.
    const double truncated = std::trunc(value);
    if (truncated < range.lowest || truncated > range.highest) return false;
    // The range check keeps the value inside int64_t, so this conversion is defined.
    out = static_cast<int64_t>(truncated);
    return true;
}

template <size_t Size>
QByteArray byteArrayOf(const uint8_t (&bytes)[Size])
{
    return QByteArray(reinterpret_cast<const char*>(bytes), static_cast<int>(Size));
}

struct ListFields {
    int64_t frequency = 0;
    int64_t power = 0;
    int64_t dwell = 0;
};

// Returns the name of the first field that does not fit, or nullptr when all three do; fields
// after a failing one keep their earlier values.
const char* listFields(const list_point& point, ListFields& fields)
{
    if (!whole(scaledByUnit(point.frequency, point.freq_units, kToMilliHz), kFrequencyRange, fields.frequency))
        return "frequency";
    // Power takes no unit: dBm in hundredths, e.g. -10.25 becomes -1025, while -400 gives -40000
    // and is refused.
    if (!whole(point.power * 100, kPowerRange, fields.power)) return "power";
    if (!whole(scaledByUnit(point.dwell_time, point.dwell_units, kToMicroS), kDwellRange, fields.dwell))
        return "dwell time";
    return nullptr;
}

struct PatternFields {
    int64_t loops = 0;
    int64_t off = 0;
    int64_t on = 0;
};

// Same rule as listFields, checked in the order loops, off time, on time; times may be negative.
const char* patternFields(const pattern_point& point, PatternFields& fields)
{
    if (!whole(point.loops, kLoopsRange, fields.loops)) return "loop count";
    if (!whole(scaledByUnit(point.off_time, point.off_time_units, kToNanoS), kTimeRange, fields.off)) return "off time";
    if (!whole(scaledByUnit(point.on_time, point.on_time_units, kToNanoS), kTimeRange, fields.on)) return "on time";
    return nullptr;
}

// The block length may take at most nine digits.
constexpr long long kMaxBlockBytes = 999999999;

// Record is called as record(point, isLast) and must return exactly recordSize bytes; on any
// failure the result is empty and *badIndex, when given, holds the failing point's index, or stays
// -1 for an empty or oversize list.
template <typename Point, typename Record>
QByteArray dataBlock(const char* command, const std::vector<Point*>& points, int recordSize, int* badIndex,
                     Record record)
{
    if (badIndex) *badIndex = -1;
    // Multiplied in long long so a large point count cannot overflow int before the limit check.
    const long long bytes = static_cast<long long>(points.size()) * recordSize;
    if (points.empty() || bytes > kMaxBlockBytes) return QByteArray();
    const QByteArray length = QByteArray::number(bytes);
    QByteArray block;
    // Three bytes for " #" plus the single digit-count character, two for the closing CRLF.
    block.reserve(static_cast<int>(std::char_traits<char>::length(command) + 3 + length.size() + bytes + 2));
    // E.g. three 20-byte records: bytes is 60, countDigit gives 2, so the header ends in " #260".
    block.append(command).append(" #").append(QByteArray::number(countDigit(bytes))).append(length);
    for (size_t i = 0; i < points.size(); ++i) {
        // A null entry yields an empty array, which fails the size check and is reported by its
        // index like a misfit record.
        const QByteArray one = points[i] ? record(*points[i], i + 1 == points.size()) : QByteArray();
        if (one.size() != recordSize) {
            if (badIndex) *badIndex = static_cast<int>(i);
            return QByteArray();
        }
        block.append(one);
    }
    return block.append("\r\n");
}

}  // namespace

const char* listStepMisfit(const list_point& point)
{
    ListFields fields;
    return listFields(point, fields);
}

const char* patternStepMisfit(const pattern_point& point)
{
    PatternFields fields;
    return patternFields(point, fields);
}

// Returns an empty array for a null point or any field out of range; last and advance become
// flags, any nonzero value meaning set.
QByteArray SetListData(const list_point* point, int last, int advance)
{
    ListFields fields;
    if (!point || listFields(*point, fields)) return QByteArray();
    kavri::records::ListRecord record;
    record.step = static_cast<uint16_t>(point->step_number);
    record.freq = static_cast<uint64_t>(fields.frequency);
    record.power = static_cast<int16_t>(fields.power);
    record.last = last != 0;
    record.advance = advance != 0;
    record.dwelltime = static_cast<uint64_t>(fields.dwell);
    uint8_t bytes[kavri::records::kListRecordSize];
    kavri::records::encodeListRecord(record, bytes);
    return byteArrayOf(bytes);
}

QByteArray SetPattData(const pattern_point* point)
{
    PatternFields fields;
    if (!point || patternFields(*point, fields)) return QByteArray();
    kavri::records::PatternRecord record;
    record.step = static_cast<uint16_t>(point->step_number);
    record.repetitions = static_cast<uint16_t>(fields.loops);
    // Two's complement: a negative time keeps the bytes the module has always been sent.
    record.offtime = static_cast<uint64_t>(fields.off);
    record.ontime = static_cast<uint64_t>(fields.on);
    uint8_t bytes[kavri::records::kPatternRecordSize];
    kavri::records::encodePatternRecord(record, bytes);
    return byteArrayOf(bytes);
}

// Counts decimal digits: 60 gives 2, 999999999 gives 9, and any value below 10, negatives
// included, gives 1.
int countDigit(long long x)
{
    int digits = 1;
    for (; x >= 10; x /= 10) ++digits;
    return digits;
}

QByteArray listDataBlock(const ListPoints& points, int* badIndex)
{
    return dataBlock(kListDataHeader, points, kListRecordSize, badIndex, [](const list_point& point, bool last) {
        // Advance is set for every value except the exact text "Run", and only the final point is
        // marked last.
        return SetListData(&point, last ? 1 : 0, point.advance != "Run" ? 1 : 0);
    });
}

QByteArray patternDataBlock(const PatternPoints& points, int* badIndex)
{
    // Pattern records carry no last flag, so the flag is ignored.
    return dataBlock(kPatternDataHeader, points, kPatternRecordSize, badIndex,
                     [](const pattern_point& point, bool) { return SetPattData(&point); });
}
