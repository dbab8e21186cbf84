// Messages per second on loopback: sdk_test_host answering "*IDN?" and a two-query message,
// against a trivial line-echo server in the same run. The ratio of "*IDN?" to the echo round
// trip is the figure to report.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "round_trip.h"
#include "testsupport/scpi_client.h"
#include "testsupport/sdk_test_host.h"

namespace {

using namespace kavri::testsupport;
using bench::roundTrips;

// The host under test, started once for the whole run; its first reply fixes the answers.
struct HostUnderTest {
    HostUnderTest()
    {
        ready = host.start() && host.connect(client) && client.query("*IDN?\n", idn);
        if (ready) idn.resize(idn.size() - 4);  // without ";+OK"
    }
    SdkTestHost host;
    ScpiClient client;
    std::string idn;
    bool ready = false;
};

HostUnderTest& hostUnderTest()
{
    static HostUnderTest underTest;
    return underTest;
}

void BM_EchoServer(benchmark::State& state)
{
    bench::echoRoundTrips(state, "*IDN?");
}

void BM_HostIdn(benchmark::State& state)
{
    HostUnderTest& underTest = hostUnderTest();
    if (!underTest.ready) {
        state.SkipWithError(("sdk_test_host did not start: " + underTest.host.errorText()).c_str());
        return;
    }
    roundTrips(state, underTest.client, "*IDN?\n", underTest.idn + ";+OK");
}

void BM_HostTwoQueries(benchmark::State& state)
{
    HostUnderTest& underTest = hostUnderTest();
    if (!underTest.ready) {
        state.SkipWithError("sdk_test_host did not start");
        return;
    }
    roundTrips(state, underTest.client, "*IDN?;:SYST:VERS?\n", underTest.idn + ";1999.0;+OK");
}

BENCHMARK(BM_EchoServer)->UseRealTime();
BENCHMARK(BM_HostIdn)->UseRealTime();
BENCHMARK(BM_HostTwoQueries)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Started here, not in a benchmark's thread: a child is stopped when the thread that
    // started it ends.
    hostUnderTest();
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const std::string name : {"BM_HostIdn/real_time", "BM_HostTwoQueries/real_time"})
        reporter.printRatio(("sdk_test_host " + name + " / echo round trips").c_str(), name, "BM_EchoServer/real_time");
    hostUnderTest().host.stop();
    benchmark::Shutdown();
    return 0;
}
