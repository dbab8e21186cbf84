// Time per pushed element of a recall of setup 1 on two scripted modules, beside a bare module
// request (one connection each, as the push makes them) in the same run; the ratio of the two
// is what the recall adds to each round trip (file load, rendering, logging).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "instrument_sdk/Scpi_Kavrix.h"
#include "module_requests.h"
#include "round_trip.h"
#include "testsupport/fake_module.h"
#include "testsupport/net_lease.h"
#include "testsupport/scoped_env.h"
#include "testsupport/sdk_test_host.h"
#include "testsupport/temp_root.h"

namespace {

using namespace kavri::testsupport;

// Two pushes of 39 elements to each of the two modules.
constexpr int kElementsPerRecall = 2 * 39;
const std::string kMessage = ":FREQuency 1000000000\r\n";

struct Instrument {
    Instrument() : subnet(SubnetLease::acquire())
    {
        if (!subnet || !root.valid() || !installHostSetups(root)) return;
        subnetVariable = std::make_unique<ScopedEnv>("KAVRI_MODULE_SUBNET", subnet->prefix());
        for (int n : {1, 2}) {
            modules[n - 1] = std::make_unique<FakeModule>(*subnet, n);
            if (!modules[n - 1]->start()) return;
        }
        kavrix = std::make_unique<Scpi_Kavrix>();
        kavrix->setNumberofChannels(2);
        kavrix->wait_for_channels_ready(2, 5);
        ready = kavrix->isLive(1) && kavrix->isLive(2) && kavrix->load_database(0) == ERR_OK &&
                kavrix->database_store(1) == ERR_OK;
    }
    TempRoot root;
    std::unique_ptr<SubnetLease> subnet;
    std::unique_ptr<ScopedEnv> subnetVariable;
    std::unique_ptr<FakeModule> modules[2];
    std::unique_ptr<Scpi_Kavrix> kavrix;
    bool ready = false;
};

// Made by main and taken down before the process's own statics go.
std::unique_ptr<Instrument> g_instrument;

Instrument& instrument()
{
    return *g_instrument;
}

void BM_BareRequest(benchmark::State& state)
{
    Instrument& underTest = instrument();
    if (!underTest.ready) {
        state.SkipWithError("instrument did not start");
        return;
    }
    for (auto _ : state)
        if (!bench::requestModule(state, *underTest.kavrix, 1, kMessage)) return;
    bench::countRate(state);
}

void BM_RecallPerElement(benchmark::State& state)
{
    Instrument& underTest = instrument();
    if (!underTest.ready) {
        state.SkipWithError("instrument did not start");
        return;
    }
    for (auto _ : state) {
        if (underTest.kavrix->database_recall(1) != ERR_OK) {
            state.SkipWithError("recall failed");
            return;
        }
    }
    bench::countRate(state, kElementsPerRecall);
}

BENCHMARK(BM_BareRequest)->UseRealTime();
BENCHMARK(BM_RecallPerElement)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    g_instrument = std::make_unique<Instrument>();
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("time per pushed element / bare request", "BM_BareRequest/real_time",
                        "BM_RecallPerElement/real_time", "per second, bare requests vs pushed elements");
    benchmark::Shutdown();
    g_instrument.reset();
    return 0;
}
