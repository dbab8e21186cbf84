// The pattern record: one step of a pulse pattern as it travels in a SCPI block and is stored
// in a pattern file, 20 bytes, little-endian, no padding:
//   bytes 0-1 step number (step index + 1), 2-3 repetitions, 4-11 off time in nanoseconds,
//   12-19 on time in nanoseconds.
// A block or file is a plain array of records; the last record is the last step. Records are
// read and written by byte shifts, never through a pointer into the buffer.
#pragma once

#include "bsp/bsp_types.h"
#include "step_records/pattern_record.h"

#include <cstddef>
#include <cstdint>

namespace bsp {

// The fields of one record; the shared codec (step_records) gives them their places.
using binPattEntry = kavri::records::PatternRecord;
constexpr size_t kPattEntrySize = kavri::records::kPatternRecordSize;

// `bytes` holds at least kPattEntrySize bytes.
binPattEntry decodePattEntry(const uint8_t* bytes);
void encodePattEntry(const binPattEntry& entry, uint8_t* bytes);

// The step a record describes; `last` marks the list's last step. A step number of 0 gives
// index 0xFFFFFFFF, which every step update refuses.
stPatternReq_t stepOfPattEntry(const binPattEntry& entry, bool last);
// The record of a stored step: times truncated toward zero to whole nanoseconds (31 ns may
// read back as 30 ns) and clamped to their field, repetitions and step number cut to 16 bits.
binPattEntry pattEntryOfStep(const stPatternReq_t& step);

}  // namespace bsp
