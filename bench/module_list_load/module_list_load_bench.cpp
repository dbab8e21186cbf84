// Loads of a 4096-step frequency list block (64 kB of list records) and of a 2048-step pulse
// pattern block (40 kB of pattern records) through module_scpi_server on the simulated module,
// with the table written to the FPGA in batches of 32 steps (burst) and register by register
// (legacy). Figures: bytes per second of the block and time per step, from the command to its
// reply.
#include <benchmark/benchmark.h>

#include "testsupport/module_server.h"
#include "testsupport/scpi_client.h"

#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace kavri::testsupport;

constexpr uint32_t kSteps = 4096;

// One list record: step number, mHz, 0.01 dBm, flags, microseconds (two little-endian words).
std::string record(uint32_t index, bool last)
{
    const uint64_t word0 = (index + 1) | ((1000000000ull + index * 1000000ull) * 1000) << 16;
    const uint64_t word1 = static_cast<uint16_t>(-1000) | (uint64_t{last} << 16) | (uint64_t{1000} << 24);
    std::string bytes(16, '\0');
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<char>(word0 >> (8 * i));
        bytes[8 + i] = static_cast<char>(word1 >> (8 * i));
    }
    return bytes;
}

// A new list each time: a full table takes no new one until it is deleted.
std::string loadMessage()
{
    std::string bytes;
    for (uint32_t i = 0; i < kSteps; ++i) bytes += record(i, i + 1 == kSteps);
    const std::string length = std::to_string(bytes.size());
    return ":LIST:DEL:ALL;:LIST:DATA #" + std::to_string(length.size()) + length + bytes + "\n";
}

constexpr uint32_t kPatternSteps = 2048;

// One pattern record: step number, repetitions, off and on time in ns (20 little-endian bytes).
std::string patternRecord(uint32_t index)
{
    const uint64_t fields[] = {index + 1, 1, 2000, 1000};
    const size_t sizes[] = {2, 2, 8, 8};
    std::string bytes;
    for (int f = 0; f < 4; ++f)
        for (size_t i = 0; i < sizes[f]; ++i) bytes += static_cast<char>(fields[f] >> (8 * i));
    return bytes;
}

std::string patternMessage()
{
    std::string bytes;
    for (uint32_t i = 0; i < kPatternSteps; ++i) bytes += patternRecord(i);
    const std::string length = std::to_string(bytes.size());
    return ":PATT:DEL:ALL;:PATT:DATA #" + std::to_string(length.size()) + length + bytes + "\n";
}

struct Module {
    explicit Module(bool burst)
    {
        server.module().sampleCalibration().runTimeConfig(std::string("KAVRI_DEBUG: 0\nLOGGER_CONSOLE: 0\n") +
                                                          "TEMP_COMP: 0\nLIST_BURST: " + (burst ? "1" : "0") + "\n");
        ready = server.start() && server.connect(client);
    }
    ModuleServer server;
    ScpiClient client;
    bool ready = false;
};

// Sends `message` once per iteration; it loads `steps` records of `recordBytes` each.
void load(benchmark::State& state, bool burst, const std::string& message, uint32_t steps, uint32_t recordBytes)
{
    Module module(burst);
    if (!module.ready) {
        state.SkipWithError(("module_scpi_server did not start: " + module.server.errorText()).c_str());
        return;
    }
    std::string reply;
    for (auto _ : state) {
        if (!module.client.query(message, reply, std::chrono::seconds(60)) || reply != "+OK") {
            state.SkipWithError(("unexpected reply: " + reply.substr(0, 80) + module.client.errorText()).c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * steps * recordBytes);
    state.counters["seconds_per_step"] =
        benchmark::Counter(steps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ListLoadBurst(benchmark::State& state)
{
    load(state, true, loadMessage(), kSteps, 16);
}
void BM_ListLoadLegacy(benchmark::State& state)
{
    load(state, false, loadMessage(), kSteps, 16);
}
void BM_PatternLoadBurst(benchmark::State& state)
{
    load(state, true, patternMessage(), kPatternSteps, 20);
}
void BM_PatternLoadLegacy(benchmark::State& state)
{
    load(state, false, patternMessage(), kPatternSteps, 20);
}

}  // namespace

BENCHMARK(BM_ListLoadBurst)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListLoadLegacy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PatternLoadBurst)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PatternLoadLegacy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
