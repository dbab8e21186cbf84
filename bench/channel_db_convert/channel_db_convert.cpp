// Channel record conversions: each stored type's text to element and element to text, beside
// a 32-byte memcpy in the same run (the cost of the plain copy a mirror write replaces).
#include <benchmark/benchmark.h>

#include <cstring>

#include "datakavri/datakavri.h"
#include "instrument_sdk/ChannelElements.h"

namespace {

struct Case {
    KavriElementData row;
    const char* text;
};

// There is one row per stored type, in the same order as kTypeNames; the index comes from
// state.range(0). The int64 and uint64 rows share the Frequency offset, and the string row's size
// of 32 matches the Memcpy32 copy.
const Case kCases[] = {
    {{offsetof(KAVRI_CONFIG, ANALOGOUTPUT.RfOutput), 1.0, TYPE_BOOL, 4, eSendNone}, "ON"},
    {{offsetof(KAVRI_CONFIG, RUNMODE.TriggerCount), 1.0, TYPE_INT32, 4, eSendNone}, "1250"},
    {{offsetof(KAVRI_CONFIG, CHANNEL.modulateCfg), 1.0, TYPE_UINT32, 4, eSendNone}, "129"},
    {{offsetof(KAVRI_CONFIG, ANALOGOUTPUT.Frequency), 1.0, TYPE_INT64, 8, eSendNone}, "-20000000000"},
    {{offsetof(KAVRI_CONFIG, ANALOGOUTPUT.Frequency), 1.0, TYPE_UINT64, 8, eSendNone}, "20000000000"},
    {{offsetof(KAVRI_CONFIG, CHANNEL.SetupNo), 1.0, TYPE_FLOAT, 4, eSendNone}, "-12.5"},
    {{offsetof(KAVRI_CONFIG, RUNMODE.TriggerDelay), 1e9, TYPE_DOUBLE, 8, eSendNone}, "0.000001"},
    {{offsetof(KAVRI_CONFIG, SYSTEM.Model), 1.0, TYPE_STRING, 32, eSendNone}, "ZR6391P-40"},
};

const char* const kTypeNames[] = {"bool", "int32", "uint32", "int64", "uint64", "float", "double", "string"};

void TextToElement(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    // The record is zeroed once, and every iteration converts the same text into the same field.
    KAVRI_CONFIG record{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(update_kavri_DB(reinterpret_cast<uint8_t*>(&record), &c.row, c.text));
        // ClobberMemory keeps the stores into record from being dropped as unused.
        benchmark::ClobberMemory();
    }
    state.SetLabel(kTypeNames[state.range(0)]);
}

void ElementToText(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    KAVRI_CONFIG record{};
    // The field is filled once before the loop, so only the formatting is timed and it reads a
    // stored value.
    update_kavri_DB(reinterpret_cast<uint8_t*>(&record), &c.row, c.text);
    char text[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(format_element_value(reinterpret_cast<uint8_t*>(&record), c.row, text, sizeof text));
        benchmark::ClobberMemory();
    }
    state.SetLabel(kTypeNames[state.range(0)]);
}

// This is the reference run, a plain copy of 32 bytes with no conversion, so the conversions'
// times can be compared against it.
void Memcpy32(benchmark::State& state)
{
    char from[32] = "ZR6391P-40";
    char to[32];
    for (auto _ : state) {
        // Marking the source as used keeps the compiler from folding the copy into a constant.
        benchmark::DoNotOptimize(from);
        std::memcpy(to, from, sizeof to);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
}

}  // namespace

// DenseRange(0, 7) runs arguments 0 through 7, one per entry of kCases.
BENCHMARK(TextToElement)->DenseRange(0, 7);
BENCHMARK(ElementToText)->DenseRange(0, 7);
BENCHMARK(Memcpy32);
