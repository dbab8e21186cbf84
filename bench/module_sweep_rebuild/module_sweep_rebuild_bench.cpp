// A parameter change of a running 4096-step frequency sweep: the module stops the engine,
// builds the table again, writes it to the FPGA (in batches of 32 steps, or register by
// register) and starts the engine, all on its SCPI thread. Figures: time per change and per
// step, from the command to its reply.
#include <benchmark/benchmark.h>

#include "testsupport/module_server.h"
#include "testsupport/scpi_client.h"

#include <cstdint>
#include <string>

namespace {

using namespace kavri::testsupport;

constexpr uint32_t kSteps = 4096;

struct Module {
    explicit Module(bool burst)
    {
        server.module().sampleCalibration().runTimeConfig(std::string("KAVRI_DEBUG: 0\nLOGGER_CONSOLE: 0\n") +
                                                          "TEMP_COMP: 0\nLIST_BURST: " + (burst ? "1" : "0") + "\n");
        std::string reply;
        ready = server.start() && server.connect(client) &&
                client.query(":OUTP ON;:FRSW:STEP " + std::to_string(kSteps) + ";:FRSW ON;:FRSW?\n", reply,
                             std::chrono::seconds(60)) &&
                reply == "1;+OK";
    }
    ModuleServer server;
    ScpiClient client;
    bool ready = false;
};

void rebuildSweep(benchmark::State& state, bool burst)
{
    Module module(burst);
    if (!module.ready) {
        state.SkipWithError(("the sweep did not start: " + module.server.errorText()).c_str());
        return;
    }
    // Each change moves the stop, so every table differs from the one before.
    const std::string changes[] = {":FRSW:STOP 2.5e9\n", ":FRSW:STOP 2e9\n"};
    std::string reply;
    size_t turn = 0;
    for (auto _ : state) {
        if (!module.client.query(changes[turn++ % 2], reply, std::chrono::seconds(60)) || reply != "+OK") {
            state.SkipWithError(("unexpected reply: " + reply.substr(0, 80) + module.client.errorText()).c_str());
            return;
        }
    }
    state.counters["seconds_per_step"] =
        benchmark::Counter(kSteps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SweepRebuildBurst(benchmark::State& state)
{
    rebuildSweep(state, true);
}
void BM_SweepRebuildLegacy(benchmark::State& state)
{
    rebuildSweep(state, false);
}

}  // namespace

BENCHMARK(BM_SweepRebuildBurst)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SweepRebuildLegacy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
