// The pattern record: one step of a pulse pattern as it travels in a SCPI block and is stored
// in a pattern file. 20 bytes, little-endian, no padding:
//   bytes 0-1 step number (step index + 1), 2-3 repetitions, 4-11 off time in nanoseconds,
//   12-19 on time in nanoseconds.
// A block or file is a plain array of records; nothing marks the last step, which is the last
// record. Records are read and written by byte shifts, never through a pointer into the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavri::records {

constexpr std::size_t kPatternRecordSize = 20;

struct PatternRecord {
    std::uint16_t step = 0;
    std::uint16_t repetitions = 0;
    std::uint64_t offtime = 0;  // ns
    std::uint64_t ontime = 0;   // ns
};

// `bytes` holds at least kPatternRecordSize bytes.
PatternRecord decodePatternRecord(const std::uint8_t* bytes);
void encodePatternRecord(const PatternRecord& record, std::uint8_t* bytes);

}  // namespace kavri::records
