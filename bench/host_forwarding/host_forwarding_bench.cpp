// Forwarding cost on loopback: ":FREQ 1e9" through sdk_test_host to a scripted module, beside
// the same setting sent straight to that module (the ratio is the host's cost per forwarded
// message); and 64 settings in one message (one module request) beside 64 messages of one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "round_trip.h"
#include "testsupport/fake_module.h"
#include "testsupport/scpi_client.h"
#include "testsupport/sdk_test_host.h"

namespace {

using namespace kavri::testsupport;
using bench::roundTrips;

// The host and its one module, started once for the whole run.
struct HostUnderTest {
    HostUnderTest()
    {
        if (!host.valid()) return;
        module = std::make_unique<FakeModule>(host.subnet(), 1);
        ready = module->start() && host.modules(1).moduleWait(60).start() && host.connect(client);
    }
    SdkTestHost host;
    std::unique_ptr<FakeModule> module;
    ScpiClient client;
    bool ready = false;
};

HostUnderTest& hostUnderTest()
{
    static HostUnderTest underTest;
    return underTest;
}

std::string sixtyFourSettings()
{
    std::string message;
    for (int i = 0; i < 64; ++i) message += ":POW " + std::to_string(i % 10) + ";";
    return message + "\n";
}

bool skipUnlessReady(benchmark::State& state)
{
    if (hostUnderTest().ready) return false;
    state.SkipWithError(("sdk_test_host did not start: " + hostUnderTest().host.errorText()).c_str());
    return true;
}

void BM_StraightToModule(benchmark::State& state)
{
    if (skipUnlessReady(state)) return;
    // The module serves one connection at a time: this one is closed before the host's turn.
    ScpiClient direct;
    FakeModule& module = *hostUnderTest().module;
    if (!direct.connect(module.address(), module.port())) {
        state.SkipWithError("module did not accept");
        return;
    }
    roundTrips(state, direct, ":FREQ 1e9;\r\n", "+OK");
}

void BM_ThroughHost(benchmark::State& state)
{
    if (skipUnlessReady(state)) return;
    roundTrips(state, hostUnderTest().client, ":FREQ 1e9\n", "+OK");
}

void BM_OneMessageOf64Settings(benchmark::State& state)
{
    if (skipUnlessReady(state)) return;
    roundTrips(state, hostUnderTest().client, sixtyFourSettings(), "+OK");
}

void BM_64MessagesOfOneSetting(benchmark::State& state)
{
    if (skipUnlessReady(state)) return;
    ScpiClient& client = hostUnderTest().client;
    std::string reply;
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            if (!client.query(":POW " + std::to_string(i % 10) + "\n", reply) || reply != "+OK") {
                state.SkipWithError(("unexpected reply: " + reply + client.errorText()).c_str());
                return;
            }
        }
    }
    bench::countRate(state);
}

BENCHMARK(BM_StraightToModule)->UseRealTime();
BENCHMARK(BM_ThroughHost)->UseRealTime();
BENCHMARK(BM_OneMessageOf64Settings)->UseRealTime();
BENCHMARK(BM_64MessagesOfOneSetting)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Started here, not in a benchmark's thread: a child is stopped when the thread that
    // started it ends.
    hostUnderTest();
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("forwarded / straight to the module", "BM_ThroughHost/real_time",
                        "BM_StraightToModule/real_time");
    reporter.printRatio("64 settings: one message / 64 messages", "BM_OneMessageOf64Settings/real_time",
                        "BM_64MessagesOfOneSetting/real_time");
    hostUnderTest().host.stop();
    hostUnderTest().module.reset();
    benchmark::Shutdown();
    return 0;
}
