/*
 * Builds and reads per-channel configuration records in a mapped object, one KAVRI_CONFIG-sized
 * record per channel, with channels numbered from 1. create maps and zeroes a writable object,
 * then fills every channel with the portable defaults. openForReading maps the file under a root
 * read-only, and each setter then refuses. Every field is found through its KavriData::kavriMap
 * row's pos and type. Numbers move as whole atomic words of the field's width, and texts are
 * written so that a terminator is present throughout.
 */
#include "testsupport/channel_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kavri::testsupport {

namespace {

// Channel offsets are computed as (channel - 1) * sizeof(KAVRI_CONFIG), so a struct that disagreed
// with kavri::kChannelRecordSize would shift every channel after the first; the mismatch stops
// compilation instead.
static_assert(sizeof(KAVRI_CONFIG) == kavri::kChannelRecordSize, "the helper's record size is the record's");

// A portable instrument's record in stored units (Hz, dBm, ns, percent, degrees).
struct NumberDefault {
    KavriElement element;
    double value;
};
struct TextDefault {
    KavriElement element;
    const char* text;
};

// fillPortable writes these through setNumber and ignores the result, so a value that a field's
// type refuses leaves that field at the zero createRaw wrote.
constexpr NumberDefault kPortableNumbers[] = {
    {LDT_CHAN_ENA, 1},
    {LDT_CHAN_STAT, 1},
    {LDT_INIT_RUN, 1},
    {LDT_TRG_COUNT, 1},
    {LDT_TRG_COUNT_MIN, 1},
    {LDT_TRG_COUNT_MAX, 1000000},
    {LDT_TRG_DELAY_MAX, 1e9},
    {LDT_TRG_TIMER_TIME, 1e6},
    {LDT_TRG_TIMER_TIME_MIN, 1e3},
    {LDT_TRG_TIMER_TIME_MAX, 1e10},
    {LDT_TRG_INPT_IMP, 10000},
    {LDT_FREQ, 1e9},
    {LDT_FREQ_DEFLT, 1e9},
    {LDT_FREQ_MIN, 1e5},
    {LDT_FREQ_MAX, 20e9},
    {LDT_PWR_DEFLT, 0},
    {LDT_PWR_MIN, -20},
    {LDT_PWR_MAX, 20},
    {LDT_PHASE_MIN, -360},
    {LDT_PHASE_MAX, 360},
    {LDT_LIST_STEPS_MIN, 1},
    {LDT_LIST_STEPS_MAX, 4096},
    {LDT_LIST_STEPS_DEF, 1},
    {LDT_LIST_FREQ_MIN, 1e5},
    {LDT_LIST_FREQ_MAX, 20e9},
    {LDT_LIST_FREQ_DEF, 1e9},
    {LDT_LIST_PWR_MIN, -20},
    {LDT_LIST_PWR_MAX, 20},
    {LDT_LIST_DWLTIME_MIN, 1e3},
    {LDT_LIST_DWLTIME_MAX, 1e10},
    {LDT_LIST_DWLTIME_DEF, 1e6},
    {LDT_PATT_STEPS_MIN, 1},
    {LDT_PATT_STEPS_MAX, 65535},
    {LDT_PATT_STEPS_DEF, 1},
    {LDT_PATT_TIME_MIN, 10},
    {LDT_PATT_TIME_MAX, 1e9},
    {LDT_PATT_TIME_DEF, 1e3},
    {LDT_AM_FREQ, 1e3},
    {LDT_AM_FREQ_MIN, 1},
    {LDT_AM_FREQ_MAX, 1e6},
    {LDT_AM_DEPT, 50},
    {LDT_AM_DEPT_MAX, 100},
    {LDT_FM_FREQ, 1e3},
    {LDT_FM_FREQ_MIN, 1},
    {LDT_FM_FREQ_MAX, 1e6},
    {LDT_FM_DEV, 1e3},
    {LDT_FM_DEV_MAX, 1e7},
    {LDT_PM_FREQ, 1e3},
    {LDT_PM_FREQ_MIN, 1},
    {LDT_PM_FREQ_MAX, 1e6},
    {LDT_PM_DEV, 10},
    {LDT_PM_DEV_MAX, 360},
    {LDT_PULS_FREQ, 1e3},
    {LDT_PULS_FREQ_MIN, 1},
    {LDT_PULS_FREQ_MAX, 1e7},
    {LDT_PULS_WIDTH, 1e5},
    {LDT_PULS_WIDTH_MIN, 10},
    {LDT_PULS_WIDTH_MAX, 1e9},
    {LDT_FRS_START, 1e9},
    {LDT_FRS_START_MIN, 1e5},
    {LDT_FRS_START_MAX, 20e9},
    {LDT_FRS_STOP, 2e9},
    {LDT_FRS_STOP_MIN, 1e5},
    {LDT_FRS_STOP_MAX, 20e9},
    {LDT_FRS_STEPS, 101},
    {LDT_FRS_STEPS_MIN, 2},
    {LDT_FRS_STEPS_MAX, 4096},
    {LDT_FRS_STEP_TIME, 1e6},
    {LDT_FRS_STEP_TIME_MIN, 1e3},
    {LDT_FRS_STEP_TIME_MAX, 1e10},
    {LDT_PRS_START, -10},
    {LDT_PRS_START_MIN, -20},
    {LDT_PRS_START_MAX, 20},
    {LDT_PRS_STOP, 0},
    {LDT_PRS_STOP_MIN, -20},
    {LDT_PRS_STOP_MAX, 20},
    {LDT_PRS_STEPS, 11},
    {LDT_PRS_STEPS_MIN, 2},
    {LDT_PRS_STEPS_MAX, 4096},
    {LDT_PRS_STEP_TIME, 1e6},
    {LDT_PRS_STEP_TIME_MIN, 1e3},
    {LDT_PRS_STEP_TIME_MAX, 1e10},
    {LDT_TEMP, 35.5},
    {LDT_BATT, 80},
    {LDT_BATT_LOW_ALARM, 10},
};

// Texts longer than their field's size minus one are cut by setText.
constexpr TextDefault kPortableTexts[] = {
    {LDT_TRG_SRC, "EXTernal"},
    {LDT_TRG_EDGE, "POSitive"},
    {LDT_TRG_ADV, "ONCe"},
    {LDT_REF_OSC_MODE, "INTernal"},
    {LDT_REF_OSC_FREQ, "10e6"},
    {LDT_AM_SRC, "INTernal"},
    {LDT_FM_SRC, "INTernal"},
    {LDT_PM_SRC, "INTernal"},
    {LDT_PULS_SRC, "INTernal"},
    {LDT_FRS_DIR, "NORMAL"},
    {LDT_PRS_DIR, "NORMAL"},
    {LDT_INF_MODEL, "ZRX6535P"},
    {LDT_INF_TYPE, "portable"},
    {LDT_CALIB_DATE, "01.01.2025"},
    {LDT_OPT, "20G,MOD,PLS,PAT,BAT"},
    {LDT_MANUFACT, "Orvak Electronics Ltd."},
    {LDT_HARD, "D"},
    {LDT_FIRM, "1.0.0"},
    {LDT_FPGA, "1.0"},
    {LDT_SCPI, "1999.0"},
    {LDT_IF_NAME, "eth0"},
    {LDT_IF_ADDR, "192.168.1.100"},
    {LDT_IF_MASK, "255.255.255.0"},
    {LDT_IF_GATE, "192.168.1.1"},
    {LDT_IF_PORT, "5025"},
    {LDT_IF_MAC, "02:00:00:00:00:01"},
    {LDT_HOST, "kavri"},
};

// An element outside 0..KAVRI_ELEMENT_COUNT-1 gives nullptr, which field passes on, so every
// accessor fails or returns empty for it.
const KavriElementData* rowOf(KavriElement element)
{
    if (element < 0 || element >= KAVRI_ELEMENT_COUNT) return nullptr;
    return &KavriData::kavriMap[element];
}

bool isText(const KavriElementData& row)
{
    return row.type == TYPE_STRING;
}

// True when `value` is a whole number that `Integer` holds.
template <typename Integer>
bool fits(double value)
{
    // Example: 3.0 fits int32_t, 3.5 fails the trunc test, and NaN fails isfinite. For 64-bit
    // types the max converted to double rounds up to 2^63 or 2^64, so this test alone would let
    // those exact values through.
    return std::isfinite(value) && std::trunc(value) == value &&
           value >= static_cast<double>(std::numeric_limits<Integer>::lowest()) &&
           value <= static_cast<double>(std::numeric_limits<Integer>::max());
}

// One atomic store of the value's bytes; the record layout keeps every field aligned.
template <typename Bits, typename Value>
void storeWhole(char* field, Value value)
{
    // memcpy moves the value's bit pattern (a float's or double's, say) into an unsigned integer
    // of the same width. The atomic builtin needs an integer, and it then stores all the bytes in
    // one step. Release order makes writes made before it visible to a reader that acquire-loads
    // the field.
    static_assert(sizeof(Bits) == sizeof(Value), "same width");
    Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    __atomic_store_n(reinterpret_cast<Bits*>(field), bits, __ATOMIC_RELEASE);
}

// The reverse of storeWhole: acquire-load the raw bits, then memcpy them back into the value's
// type.
template <typename Bits, typename Value>
Value loadWhole(const char* field)
{
    const Bits bits = __atomic_load_n(reinterpret_cast<const Bits*>(field), __ATOMIC_ACQUIRE);
    Value value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

std::unique_ptr<ChannelRecords> ChannelRecords::create(uint32_t channels, std::string* error)
{
    // The size is computed in size_t, so a large channel count multiplied by the record size does
    // not wrap in 32 bits.
    std::unique_ptr<ChannelRecords> records = createRaw(size_t{channels} * sizeof(KAVRI_CONFIG), error);
    // Channels are filled from 1 because field numbers them from 1. With zero channels nothing is
    // filled.
    if (records)
        for (uint32_t channel = 1; channel <= channels; ++channel) records->fillPortable(channel);
    return records;
}

// The whole mapping is zeroed, so every field no default covers reads as 0 or as empty text. error
// is written only when the caller passed one.
std::unique_ptr<ChannelRecords> ChannelRecords::createRaw(size_t bytes, std::string* error)
{
    const kavri::ChannelRecordsObject object = kavri::ChannelRecordsObject::standard();
    kavri::ChannelRecordsMap map = kavri::ChannelRecordsMap::openForWriting(object, bytes);
    if (!map.mapped()) {
        if (error) *error = "cannot make the channel records \"" + object.name() + "\": " + std::strerror(map.error());
        return nullptr;
    }
    std::memset(map.data(), 0, map.size());
    return std::unique_ptr<ChannelRecords>(new ChannelRecords(std::move(map), object.name()));
}

// Maps <root>/dev/shm/kavriData. The false flag clears m_writable, so setNumber and setText return
// false on these records.
std::unique_ptr<ChannelRecords> ChannelRecords::openForReading(const std::string& kavriRoot, std::string* error)
{
    const kavri::ChannelRecordsObject object = kavri::ChannelRecordsObject::file(kavriRoot + "/dev/shm/kavriData");
    kavri::ChannelRecordsMap map = kavri::ChannelRecordsMap::openForReading(object);
    if (!map.mapped()) {
        if (error) *error = "cannot read the channel records \"" + object.name() + "\": " + std::strerror(map.error());
        return nullptr;
    }
    return std::unique_ptr<ChannelRecords>(new ChannelRecords(std::move(map), object.name(), false));
}

ChannelRecords::ChannelRecords(kavri::ChannelRecordsMap map, std::string path, bool writable)
    : m_map(std::move(map)), m_path(std::move(path)), m_writable(writable)
{}

// The serial is "23000" followed by the channel number: channel 2 gets "230002" and channel 12
// gets "2300012".
void ChannelRecords::fillPortable(uint32_t channel)
{
    for (const NumberDefault& item : kPortableNumbers) setNumber(channel, item.element, item.value);
    for (const TextDefault& item : kPortableTexts) setText(channel, item.element, item.text);
    setText(channel, LDT_INF_SERIAL, "23000" + std::to_string(channel));
}

// The offset is (channel - 1) * sizeof(KAVRI_CONFIG) + row->pos; channel 3 at pos 16 lies at 2 *
// sizeof(KAVRI_CONFIG) + 16. The result is nullptr for an unknown element, channel 0, or a channel
// past channels().
char* ChannelRecords::field(uint32_t channel, KavriElement element) const
{
    const KavriElementData* row = rowOf(element);
    if (row == nullptr || channel < 1 || channel > channels()) return nullptr;
    return static_cast<char*>(m_map.data()) + size_t{channel - 1} * sizeof(KAVRI_CONFIG) + row->pos;
}

// Text fields and bad addresses give 0, which a caller cannot tell from a stored zero. BOOL is
// read with INT32's 4-byte layout. 64-bit integers past 2^53 lose precision in the conversion to
// double.
double ChannelRecords::number(uint32_t channel, KavriElement element) const
{
    const char* at = field(channel, element);
    if (at == nullptr || isText(*rowOf(element))) return 0;
    switch (rowOf(element)->type) {
    case TYPE_BOOL:
    case TYPE_INT32:
        return loadWhole<uint32_t, int32_t>(at);
    case TYPE_UINT32:
        return loadWhole<uint32_t, uint32_t>(at);
    case TYPE_INT64:
        return static_cast<double>(loadWhole<uint64_t, int64_t>(at));
    case TYPE_UINT64:
        return static_cast<double>(loadWhole<uint64_t, uint64_t>(at));
    case TYPE_FLOAT:
        return loadWhole<uint32_t, float>(at);
    case TYPE_DOUBLE:
        return loadWhole<uint64_t, double>(at);
    case TYPE_STRING:
        break;
    }
    return 0;
}

std::string ChannelRecords::text(uint32_t channel, KavriElement element) const
{
    const char* at = field(channel, element);
    if (at == nullptr || !isText(*rowOf(element))) return std::string();
    // strnlen is bounded by the field size, so the read stays inside the field even when the field
    // holds no terminator.
    return std::string(at, ::strnlen(at, rowOf(element)->size));
}

// Returns false for read-only records, bad addresses, text fields, and values the field's type
// cannot hold exactly. For example, 2.5 is refused for an INT32 field and 2 for a BOOL field.
bool ChannelRecords::setNumber(uint32_t channel, KavriElement element, double value)
{
    char* at = m_writable ? field(channel, element) : nullptr;
    if (at == nullptr) return false;
    switch (rowOf(element)->type) {
    case TYPE_BOOL:
        // BOOL fields take exactly 0 or 1 and store them as a 4-byte integer.
        if (value != 0 && value != 1) return false;
        storeWhole<uint32_t>(at, static_cast<int32_t>(value));
        return true;
    case TYPE_INT32:
        if (!fits<int32_t>(value)) return false;
        storeWhole<uint32_t>(at, static_cast<int32_t>(value));
        return true;
    case TYPE_UINT32:
        if (!fits<uint32_t>(value)) return false;
        storeWhole<uint32_t>(at, static_cast<uint32_t>(value));
        return true;
    case TYPE_INT64:
        // fits compares against INT64 max rounded to double, which is 2^63 and would let 2^63
        // itself through; this test refuses it, since the cast to int64_t cannot hold it.
        if (!fits<int64_t>(value) || value >= 0x1p63) return false;
        storeWhole<uint64_t>(at, static_cast<int64_t>(value));
        return true;
    case TYPE_UINT64:
        // The same for uint64_t: the rounded max equals 2^64, so 2^64 is refused here.
        if (!fits<uint64_t>(value) || value >= 0x1p64) return false;
        storeWhole<uint64_t>(at, static_cast<uint64_t>(value));
        return true;
    case TYPE_FLOAT:
        // NaN and infinities are refused; a finite value is rounded to float precision.
        if (!std::isfinite(value)) return false;
        storeWhole<uint32_t>(at, static_cast<float>(value));
        return true;
    case TYPE_DOUBLE:
        // DOUBLE fields take any value, including NaN and infinities.
        storeWhole<uint64_t>(at, value);
        return true;
    case TYPE_STRING:
        break;
    }
    return false;
}

bool ChannelRecords::setText(uint32_t channel, KavriElement element, std::string_view value)
{
    char* at = m_writable ? field(channel, element) : nullptr;
    if (at == nullptr || !isText(*rowOf(element))) return false;
    const size_t size = rowOf(element)->size;
    // The length is capped at size - 1, so a 6-byte field given "ABCDEFGH" keeps "ABCDE".
    const size_t length = std::min(value.size(), size - 1);
    // The field keeps a terminator at every moment: its last byte is never written and the
    // new terminator goes in last.
    std::memcpy(at, value.data(), length);
    // Clears the bytes after the new terminator's place, so the tail of a longer earlier text does
    // not linger behind it.
    std::memset(at + length + 1, 0, size - length - 1);
    // The terminator is stored after the copy and the clearing. A reader that acquire-loads it
    // sees the bytes written before it.
    __atomic_store_n(at + length, '\0', __ATOMIC_RELEASE);
    return true;
}

// A plain, non-atomic copy of one channel's whole record. A channel out of range gives a
// zero-initialised record rather than an error.
KAVRI_CONFIG ChannelRecords::record(uint32_t channel) const
{
    KAVRI_CONFIG copy{};
    if (channel >= 1 && channel <= channels())
        std::memcpy(&copy, static_cast<const char*>(m_map.data()) + size_t{channel - 1} * sizeof copy, sizeof copy);
    return copy;
}

}  // namespace kavri::testsupport
