// The pattern block decoder over any bytes: every whole record decodes, converts to a step and
// back with its step number and repetitions and its times at most one nanosecond shorter; a
// trailing part of a record is never read.
#include "pulse_pattern/pattern_entry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (size_t offset = 0; offset + bsp::kPattEntrySize <= size; offset += bsp::kPattEntrySize) {
        const bsp::binPattEntry record = bsp::decodePattEntry(data + offset);
        uint8_t again[bsp::kPattEntrySize];
        bsp::encodePattEntry(record, again);
        if (std::memcmp(again, data + offset, sizeof again) != 0) std::abort();
        const bool last = offset + 2 * bsp::kPattEntrySize > size;
        const stPatternReq_t step = bsp::stepOfPattEntry(record, last);
        if (!(step.onTime >= 0) || !(step.offTime >= 0) || step.lastStep != last) std::abort();
        const bsp::binPattEntry rewritten = bsp::pattEntryOfStep(step);
        if (rewritten.step != record.step || rewritten.repetitions != record.repetitions) std::abort();
        // The read-back truncates: below 2^52 ns it gives the original or one nanosecond less.
        for (const auto& pair :
             {std::make_pair(record.ontime, rewritten.ontime), std::make_pair(record.offtime, rewritten.offtime)}) {
            if (pair.first >= (uint64_t{1} << 52)) continue;
            if (pair.second > pair.first || pair.first - pair.second > 1) std::abort();
        }
    }
    return 0;
}
