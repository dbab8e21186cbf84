// The list record: one step of a frequency list as it travels in a SCPI block and is stored in
// a list file, 16 bytes, two little-endian 64-bit words of bit fields:
//   word 0: bits 0-15 step number (step index + 1), bits 16-63 frequency in mHz;
//   word 1: bits 0-15 power in 0.01 dBm (signed), bit 16 last step, bit 17 advance,
//           bits 18-23 reserved, bits 24-63 dwell time in microseconds.
// A block or file is a plain array of records. Records are read and written by byte shifts,
// never through a pointer into the buffer. The bytes are the shared codec's (step_records).
#pragma once

#include "bsp/bsp_types.h"
#include "step_records/list_record.h"

#include <cstddef>
#include <cstdint>

namespace bsp {

struct binListEntry {
    uint64_t word0 = 0;
    uint64_t word1 = 0;

    uint16_t step() const { return static_cast<uint16_t>(word0 & 0xFFFF); }
    uint64_t freq() const { return word0 >> 16; }  // mHz
    int16_t power() const;                         // 0.01 dBm
    bool last() const { return (word1 >> 16) & 1; }
    bool advance() const { return (word1 >> 17) & 1; }
    uint8_t na() const { return static_cast<uint8_t>((word1 >> 18) & 0x3F); }
    uint64_t dwelltime() const { return word1 >> 24; }  // microseconds

    // Each setter keeps only the bits its field holds.
    void setStep(uint16_t number);
    void setFreq(uint64_t milliHertz);
    void setPower(int16_t hundredthsDbm);
    void setLast(bool on);
    void setAdvance(bool on);
    void setNa(uint8_t bits);
    void setDwelltime(uint64_t microseconds);
};
static_assert(sizeof(binListEntry) == 16, "a list record is two 64-bit words");

constexpr size_t kListEntrySize = kavri::records::kListRecordSize;
constexpr uint64_t kListFreqMax = kavri::records::kListFreqMax;
constexpr uint64_t kListDwellMax = kavri::records::kListDwellMax;

// `bytes` holds at least kListEntrySize bytes.
binListEntry decodeListEntry(const uint8_t* bytes);
void encodeListEntry(const binListEntry& entry, uint8_t* bytes);

// The step a record describes. A step number of 0 gives index 0xFFFFFFFF, which every step
// update refuses.
stStepUpdate_t stepOfListEntry(const binListEntry& entry);
// The record of a stored step; values are truncated toward zero (19.99 dBm gives 1998) and
// clamped to their fields. The reserved bits come from `na`.
binListEntry listEntryOfStep(const stStepUpdate_t& step, uint8_t na = 0);

}  // namespace bsp
