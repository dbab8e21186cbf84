// The pattern record: one step of a pulse pattern as it travels in a SCPI block and is stored
// in a pattern file, 20 bytes, little-endian, no padding:
//   bytes 0-1 step number (step index + 1), 2-3 repetitions, 4-11 off time in nanoseconds,
//   12-19 on time in nanoseconds.
// A block or file is a plain array of records; the last record is the last step. Records are
// read and written by byte shifts, never through a pointer into the buffer.
#pragma once

#include "bsp/bsp_types.h"

#include <cstddef>
#include <cstdint>

namespace bsp {

// The fields of one record; the codec below gives them their places.
struct binPattEntry {
    uint16_t step = 0;
    uint16_t repetitions = 0;
    uint64_t offtime = 0;  // ns
    uint64_t ontime = 0;   // ns
};

// Where each field lies in the 20 bytes of a record.
constexpr size_t kPattStepAt = 0;
constexpr size_t kPattRepetitionsAt = 2;
constexpr size_t kPattOfftimeAt = 4;
constexpr size_t kPattOntimeAt = 12;
constexpr size_t kPattEntrySize = 20;
static_assert(kPattRepetitionsAt == kPattStepAt + sizeof(binPattEntry::step) &&
                  kPattOfftimeAt == kPattRepetitionsAt + sizeof(binPattEntry::repetitions) &&
                  kPattOntimeAt == kPattOfftimeAt + sizeof(binPattEntry::offtime) &&
                  kPattEntrySize == kPattOntimeAt + sizeof(binPattEntry::ontime),
              "a pattern record is its four fields back to back: 20 bytes");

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
