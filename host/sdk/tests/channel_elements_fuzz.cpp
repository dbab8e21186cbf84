// Arbitrary texts into every element of the map and into rows of the types the map does
// not use: no byte outside the element changes, and rendering stays within its bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "datakavri/datakavri.h"
#include "instrument_sdk/ChannelElements.h"

namespace {

constexpr KavriElementData kOtherRows[] = {
    {offsetof(KAVRI_CONFIG, ANALOGOUTPUT.Frequency), 1.0, TYPE_INT64, 8, eSendNone},
    {offsetof(KAVRI_CONFIG, ANALOGOUTPUT.Frequency), 1e9, TYPE_UINT64, 8, eSendNone},
    {offsetof(KAVRI_CONFIG, CHANNEL.SetupNo), 1e9, TYPE_FLOAT, 4, eSendNone},
    {offsetof(KAVRI_CONFIG, CHANNEL.SetupNo), 1e9, TYPE_INT32, 4, eSendNone},
};

void check(const KavriElementData& row, std::string_view text, size_t bufSize)
{
    alignas(8) static uint8_t record[sizeof(KAVRI_CONFIG)];
    alignas(8) static uint8_t before[sizeof(KAVRI_CONFIG)];
    std::memset(record, 0x5A, sizeof record);
    std::memcpy(before, record, sizeof record);
    update_kavri_DB(record, &row, text);
    for (size_t i = 0; i < sizeof record; ++i) {
        if (i >= row.pos && i < row.pos + row.size) continue;
        if (record[i] != before[i]) std::abort();
    }
    char buffer[72];
    std::memset(buffer, '#', sizeof buffer);
    format_element_value(record, row, buffer, bufSize);
    for (size_t i = bufSize; i < sizeof buffer; ++i)
        if (buffer[i] != '#') std::abort();
    if (bufSize > 0 && std::memchr(buffer, '\0', bufSize) == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    // The first byte picks the render bound (0..63), the rest is the text.
    const size_t bufSize = data[0] % 64;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    for (int tag = 0; tag < KAVRI_ELEMENT_COUNT; ++tag) check(KavriData::kavriMap[tag], text, bufSize);
    for (const KavriElementData& row : kOtherRows) check(row, text, bufSize);
    return 0;
}
