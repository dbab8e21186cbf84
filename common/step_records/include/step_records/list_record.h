// The list record: one step of a frequency list as it travels in a SCPI block and is stored
// in a list file. 16 bytes, two little-endian 64-bit words of bit fields, no padding:
//   word 0 (bytes 0-7):  bits 0-15 step number (step index + 1), bits 16-63 frequency in mHz;
//   word 1 (bytes 8-15): bits 0-15 power in 0.01 dBm (signed), bit 16 last step, bit 17
//                        advance, bits 18-23 reserved, bits 24-63 dwell time in microseconds.
// A block or file is a plain array of records with no header. Records are read and written
// by byte shifts, never through a pointer into the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavri::records {

constexpr std::size_t kListRecordSize = 16;
constexpr std::uint64_t kListFreqMax = (std::uint64_t{1} << 48) - 1;   // mHz
constexpr std::uint64_t kListDwellMax = (std::uint64_t{1} << 40) - 1;  // µs
constexpr std::uint8_t kListReservedMax = 0x3F;

struct ListRecord {
    std::uint16_t step = 0;       // step number, from 1
    std::uint64_t freq = 0;       // mHz, 48 bits
    std::int16_t power = 0;       // 0.01 dBm
    bool last = false;            // last step of the list
    bool advance = false;         // the step waits for a trigger to advance
    std::uint8_t na = 0;          // reserved, 6 bits
    std::uint64_t dwelltime = 0;  // µs, 40 bits
};

// `bytes` holds at least kListRecordSize bytes. A field wider than its bits keeps its low
// bits; callers bound their values first.
ListRecord decodeListRecord(const std::uint8_t* bytes);
void encodeListRecord(const ListRecord& record, std::uint8_t* bytes);

}  // namespace kavri::records
