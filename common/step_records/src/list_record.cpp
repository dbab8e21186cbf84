/*
 * Packs and unpacks the two 64-bit words of a list record with masks and shifts, and moves each
 * word through loadLittle and storeLittle eight bytes at a time. Encode masks every wide field to
 * its width before shifting, so an oversized value cannot spill into the next field. For in-range
 * values, decoding what encode wrote gives back every field.
 */
#include "step_records/list_record.h"

#include "little_endian.h"

namespace kavri::records {

namespace {

constexpr std::uint64_t kLastBit = std::uint64_t{1} << 16;
constexpr std::uint64_t kAdvanceBit = std::uint64_t{1} << 17;
constexpr unsigned kNaShift = 18;
constexpr unsigned kFreqShift = 16;
constexpr unsigned kDwellShift = 24;

}  // namespace

ListRecord decodeListRecord(const std::uint8_t* bytes)
{
    const std::uint64_t word0 = loadLittle(bytes, 8);
    const std::uint64_t word1 = loadLittle(bytes + 8, 8);
    ListRecord record;
    record.step = static_cast<std::uint16_t>(word0 & 0xFFFF);
    record.freq = word0 >> kFreqShift;
    // Power is the low 16 bits read as two's complement: 0xFBE6 reads back as -1050, which is
    // -10.5 dBm.
    record.power = static_cast<std::int16_t>(static_cast<std::uint16_t>(word1 & 0xFFFF));
    record.last = (word1 & kLastBit) != 0;
    record.advance = (word1 & kAdvanceBit) != 0;
    record.na = static_cast<std::uint8_t>((word1 >> kNaShift) & kListReservedMax);
    record.dwelltime = word1 >> kDwellShift;
    return record;
}

void encodeListRecord(const ListRecord& record, std::uint8_t* bytes)
{
    // step needs no mask because, as a uint16_t, it exactly fills bits 0-15.
    const std::uint64_t word0 = record.step | ((record.freq & kListFreqMax) << kFreqShift);
    const std::uint64_t word1 = static_cast<std::uint16_t>(record.power) | (record.last ? kLastBit : 0) |
                                (record.advance ? kAdvanceBit : 0) |
                                (static_cast<std::uint64_t>(record.na & kListReservedMax) << kNaShift) |
                                ((record.dwelltime & kListDwellMax) << kDwellShift);
    storeLittle(bytes, word0, 8);
    storeLittle(bytes + 8, word1, 8);
}

}  // namespace kavri::records
