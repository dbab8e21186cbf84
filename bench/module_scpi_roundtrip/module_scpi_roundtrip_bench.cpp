// Messages per second on loopback: module_scpi_server (test board-support library, a short
// query, a setting and a 100 kB block query) against a trivial line-echo server in the same
// run. The ratio of the short query to the echo round trip is the figure to report.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "fixture_server.h"
#include "round_trip.h"
#include "testsupport/scpi_client.h"

namespace {

using namespace kavri::testsupport;
using bench::roundTrips;

// The server under test, started once for the whole run.
struct ServerUnderTest {
    ServerUnderTest() { ready = server.start(); }
    module_server_test::FixtureServer server;
    bool ready = false;
};

ServerUnderTest& serverUnderTest()
{
    static ServerUnderTest underTest;
    return underTest;
}

void moduleRoundTrip(benchmark::State& state, const std::string& message, const std::string& expected)
{
    ServerUnderTest& underTest = serverUnderTest();
    ScpiClient client;
    if (!underTest.ready || !underTest.server.connect(client)) {
        state.SkipWithError("module_scpi_server did not start");
        return;
    }
    roundTrips(state, client, message, expected);
}

void BM_EchoServer(benchmark::State& state)
{
    bench::echoRoundTrips(state, "*OPC?");
}

void BM_ModuleQuery(benchmark::State& state)
{
    moduleRoundTrip(state, "*OPC?\n", "1;+OK");
}
void BM_ModuleSetting(benchmark::State& state)
{
    moduleRoundTrip(state, ":TEST:VAL 5\n", "+OK");
}

void BM_ModuleBlock100k(benchmark::State& state)
{
    moduleRoundTrip(state, ":TEST:BLOC? 100000\n", "#6100000" + module_server_test::blockBytes(100000) + ";+OK");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 100000);
}

BENCHMARK(BM_EchoServer)->UseRealTime();
BENCHMARK(BM_ModuleQuery)->UseRealTime();
BENCHMARK(BM_ModuleSetting)->UseRealTime();
BENCHMARK(BM_ModuleBlock100k)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double echo = reporter.rate("BM_EchoServer/real_time");
    const double query = reporter.rate("BM_ModuleQuery/real_time");
    if (echo > 0 && query > 0)
        std::printf("module_scpi_server short query / echo round trips: %.2f (%.0f vs %.0f messages per second)\n",
                    query / echo, query, echo);
    serverUnderTest().server.stop();
    benchmark::Shutdown();
    return 0;
}
