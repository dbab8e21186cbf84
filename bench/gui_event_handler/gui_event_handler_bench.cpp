// set_frequency per second through EventHandler (the command, the nested wait on the GUI
// thread, the read-back from the channel records) beside a plain blocking socket client's
// ":FREQ" round trip to the same fake host in the same run. The ratio is the figure to report.
// Before any Qt header: Qt's "emit" macro would rewrite a member of the reply grammar.
#include "handler_bench.h"

#include "gui_common/scpi_client.h"

#include <string>

namespace {

using namespace kavri::testsupport;

using Setup = bench::HandlerSetup;

Setup* g_setup = nullptr;

void BM_HandlerSetFrequency(benchmark::State& state)
{
    double hz = 1e9;
    for (auto _ : state) {
        hz += 1;
        if (g_setup->handler().set_frequency(hz) != 0) {
            state.SkipWithError("set_frequency failed");
            return;
        }
    }
    state.counters["messages_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PlainFrequency(benchmark::State& state)
{
    kavri::testsupport::ScpiClient plain;
    if (!plain.connect(g_setup->host().address(), g_setup->host().port())) {
        state.SkipWithError("the plain client could not connect");
        return;
    }
    std::string reply;
    for (auto _ : state) {
        if (!plain.query(":FREQ 1000000000.000\n", reply)) {
            state.SkipWithError(plain.errorText().c_str());
            return;
        }
    }
    state.counters["messages_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_HandlerSetFrequency)->UseRealTime();
BENCHMARK(BM_PlainFrequency)->UseRealTime();

int main(int argc, char** argv)
{
    return bench::runWithHandler(argc, argv, g_setup);
}
