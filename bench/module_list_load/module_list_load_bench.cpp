// Lists on a module run by run-simulator.sh (the product's module_scpi_server and board-support
// library): a 4096-step frequency list block (64 KiB of list records) uploaded with
// `:LIST:DATA` and read back with `:LIST:DATA?`, beside the same bytes sent to a server that
// only reads them and answers one line; and the writes of the stored table to the FPGA list
// engine, in batches of 32 steps (burst) and register by register (legacy), for that list and
// for a 2048-step pulse pattern (40 KiB of pattern records). Figures: time per message, bytes
// per second, time per step, and the ratios upload / reference and burst / legacy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "reference_servers.h"
#include "simulated_module.h"
#include "testsupport/scpi_client.h"
#include "time_reporter.h"

namespace {

using kavri::testsupport::ScpiClient;

constexpr uint32_t kSteps = 4096;
constexpr uint32_t kPatternSteps = 2048;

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

std::string block(const std::string& bytes)
{
    const std::string length = std::to_string(bytes.size());
    return "#" + std::to_string(length.size()) + length + bytes;
}

// The list's records; with the last step flagged, storing them writes the table to the engine.
std::string listRecords(bool lastFlagged)
{
    std::string bytes;
    for (uint32_t i = 0; i < kSteps; ++i) bytes += record(i, lastFlagged && i + 1 == kSteps);
    return bytes;
}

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

std::string patternRecords()
{
    std::string bytes;
    for (uint32_t i = 0; i < kPatternSteps; ++i) bytes += patternRecord(i);
    return bytes;
}

// Modules with lists written in bursts and register by register, started by main.
std::map<bool, std::unique_ptr<bench::SimulatedModule>> g_modules;

struct Connected {
    Connected(benchmark::State& state, bool burst)
    {
        const bench::SimulatedModule& module = *g_modules.at(burst);
        if (!module.check(state)) return;
        if (!module.connect(client)) {
            state.SkipWithError(("cannot connect to the module: " + client.errorText()).c_str());
            return;
        }
        ready = true;
    }
    ScpiClient client;
    bool ready = false;
};

void countSteps(benchmark::State& state, uint32_t steps, uint32_t recordBytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * steps * recordBytes);
    state.counters["seconds_per_step"] =
        benchmark::Counter(steps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// `message` once per iteration, each after `clear` (untimed: a full table takes no new one
// until it is deleted).
void timedLoads(benchmark::State& state, bool burst, const std::string& clear, const std::string& message,
                uint32_t steps, uint32_t recordBytes)
{
    Connected module(state, burst);
    if (!module.ready) return;
    for (auto _ : state) {
        state.PauseTiming();
        const bool cleared = bench::exchange(state, module.client, clear, "+OK");
        state.ResumeTiming();
        if (!cleared || !bench::exchange(state, module.client, message, "+OK", std::chrono::seconds(60))) return;
    }
    countSteps(state, steps, recordBytes);
}

// The same bytes as the upload, read by a server that does nothing with them.
void BM_ListUploadReference(benchmark::State& state)
{
    const std::string message = ":LIST:DATA " + block(listRecords(false)) + "\n";
    const auto sink = bench::blockSinkServer(message.size());
    ScpiClient client;
    if (!sink->ok() || !client.connect("127.0.0.1", sink->port())) {
        state.SkipWithError("the reference server did not start");
        return;
    }
    for (auto _ : state)
        if (!bench::exchange(state, client, message, "+OK")) return;
    countSteps(state, kSteps, 16);
}

// The upload alone: no step is flagged last, so the table is stored and not yet written.
void BM_ListUpload(benchmark::State& state)
{
    timedLoads(state, true, ":LIST:DEL:ALL\n", ":LIST:DATA " + block(listRecords(false)) + "\n", kSteps, 16);
}

void BM_ListReadBack(benchmark::State& state)
{
    Connected module(state, true);
    if (!module.ready) return;
    const std::string records = listRecords(true);
    if (!bench::exchange(state, module.client, ":LIST:DEL:ALL;:LIST:DATA " + block(records) + "\n", "+OK")) return;
    for (auto _ : state)
        if (!bench::exchange(state, module.client, ":LIST:DATA?\n", block(records) + ";+OK")) return;
    countSteps(state, kSteps, 16);
}

// The upload of a list whose last step is flagged: stored, then written to the engine.
void listUploadAndWrite(benchmark::State& state, bool burst)
{
    timedLoads(state, burst, ":LIST:DEL:ALL\n", ":LIST:DATA " + block(listRecords(true)) + "\n", kSteps, 16);
}
void BM_ListUploadAndWriteBurst(benchmark::State& state)
{
    listUploadAndWrite(state, true);
}
void BM_ListUploadAndWriteLegacy(benchmark::State& state)
{
    listUploadAndWrite(state, false);
}

void patternLoad(benchmark::State& state, bool burst)
{
    timedLoads(state, burst, ":PATT:DEL:ALL\n", ":PATT:DATA " + block(patternRecords()) + "\n", kPatternSteps, 20);
}
void BM_PatternLoadBurst(benchmark::State& state)
{
    patternLoad(state, true);
}
void BM_PatternLoadLegacy(benchmark::State& state)
{
    patternLoad(state, false);
}

}  // namespace

BENCHMARK(BM_ListUploadReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListUpload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListUploadAndWriteBurst)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListUploadAndWriteLegacy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PatternLoadBurst)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PatternLoadLegacy)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Started here, not in a benchmark's worker thread: a launcher is stopped when the thread
    // that started it ends.
    for (bool burst : {true, false})
        g_modules[burst] = std::make_unique<bench::SimulatedModule>(bench::productRunTimeConfig(burst));
    bench::TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("list upload / reference", "BM_ListUpload", "BM_ListUploadReference");
    reporter.ratio("list read-back / reference", "BM_ListReadBack", "BM_ListUploadReference");
    reporter.ratio("list upload and write, burst / legacy", "BM_ListUploadAndWriteBurst",
                   "BM_ListUploadAndWriteLegacy");
    reporter.ratio("pattern load, burst / legacy", "BM_PatternLoadBurst", "BM_PatternLoadLegacy");
    g_modules.clear();
    benchmark::Shutdown();
    return 0;
}
