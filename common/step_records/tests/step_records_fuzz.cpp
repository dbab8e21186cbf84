// Both record decoders over any bytes: every whole record reads and writes back the very bytes
// it was read from, and a trailing part of a record is never read.
#include "step_records/list_record.h"
#include "step_records/pattern_record.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace kavri::records;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (size_t at = 0; at + kListRecordSize <= size; at += kListRecordSize) {
        const ListRecord record = decodeListRecord(data + at);
        if (record.freq > kListFreqMax || record.dwelltime > kListDwellMax || record.na > kListReservedMax)
            std::abort();
        uint8_t again[kListRecordSize];
        encodeListRecord(record, again);
        if (std::memcmp(again, data + at, sizeof again) != 0) std::abort();
    }
    for (size_t at = 0; at + kPatternRecordSize <= size; at += kPatternRecordSize) {
        uint8_t again[kPatternRecordSize];
        encodePatternRecord(decodePatternRecord(data + at), again);
        if (std::memcmp(again, data + at, sizeof again) != 0) std::abort();
    }
    return 0;
}
