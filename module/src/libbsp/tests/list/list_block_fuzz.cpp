// The list block decoder over any bytes: every record decodes, converts to a step and back,
// and writes the same bytes it was read from; a trailing part of a record is never read.
#include "list/list_entry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (size_t offset = 0; offset + bsp::kListEntrySize <= size; offset += bsp::kListEntrySize) {
        const bsp::binListEntry record = bsp::decodeListEntry(data + offset);
        uint8_t again[bsp::kListEntrySize];
        bsp::encodeListEntry(record, again);
        if (std::memcmp(again, data + offset, sizeof again) != 0) std::abort();
        const stStepUpdate_t step = bsp::stepOfListEntry(record);
        if (!(step.freqHz >= 0) || !(step.stepDwellTime >= 0)) std::abort();
        const bsp::binListEntry rewritten = bsp::listEntryOfStep(step, record.na());
        if (rewritten.step() != record.step() || rewritten.last() != record.last() ||
            rewritten.advance() != record.advance() || rewritten.na() != record.na())
            std::abort();
    }
    return 0;
}
