// Messages per second on loopback to one scripted module: Scpi_Kavrix::SendSCPIKavriX (one
// connection per request) and a client that keeps its connection, in the same run. The
// ratio of the two is the price of a connection per request.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "instrument_sdk/Scpi_Kavrix.h"
#include "round_trip.h"
#include "testsupport/fake_module.h"
#include "testsupport/net_lease.h"
#include "testsupport/scpi_client.h"

namespace {

using namespace kavri::testsupport;

// Each iteration sends this one message, including its CRLF line end; BM_ConnectionPerRequest
// passes its byte count as an int.
const std::string kMessage = ":SYST:TEMP?\r\n";
const std::string kReply = "40.0;+OK";

// The subnet is leased before the module is built on it, as module 1. If the lease fails, module
// stays null and ready stays false, so both benchmarks skip rather than dereference it.
struct ModuleUnderTest {
    ModuleUnderTest() : subnet(SubnetLease::acquire())
    {
        if (!subnet) return;
        module = std::make_unique<FakeModule>(*subnet, 1);
        ready = module->start();
    }
    std::unique_ptr<SubnetLease> subnet;
    std::unique_ptr<FakeModule> module;
    bool ready = false;
};

ModuleUnderTest& moduleUnderTest()
{
    // A single instance shared by both benchmarks, so their ratio compares requests to the same
    // module.
    static ModuleUnderTest underTest;
    return underTest;
}

void BM_ConnectionPerRequest(benchmark::State& state)
{
    ModuleUnderTest& underTest = moduleUnderTest();
    if (!underTest.ready) {
        state.SkipWithError("fake module did not start");
        return;
    }
    // SendSCPIKavriX returns the reply with its CRLF, while roundTrips compares against kReply
    // without one.
    const std::string expected = kReply + "\r\n";
    // SendSCPIKavriX opens a new connection for every request, which is the cost this benchmark
    // measures.
    for (auto _ : state) {
        const std::string reply = Scpi_Kavrix::SendSCPIKavriX(kMessage.data(), static_cast<int>(kMessage.size()),
                                                              underTest.module->address(), underTest.module->port());
        if (reply != expected) {
            state.SkipWithError(("unexpected reply: " + reply.substr(0, 80)).c_str());
            return;
        }
    }
    bench::countRate(state);
}

void BM_KeptConnection(benchmark::State& state)
{
    ModuleUnderTest& underTest = moduleUnderTest();
    ScpiClient client;
    // The || short-circuits, so address() is never called on a null module.
    if (!underTest.ready || !client.connect(underTest.module->address(), underTest.module->port())) {
        state.SkipWithError("fake module did not start");
        return;
    }
    bench::roundTrips(state, client, kMessage, kReply);
}

BENCHMARK(BM_KeptConnection)->UseRealTime();
BENCHMARK(BM_ConnectionPerRequest)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Builds and starts the module before any run, so start-up time stays out of both
    // measurements.
    moduleUnderTest();
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // UseRealTime adds the "/real_time" suffix to each run's name, so the names here must include
    // it.
    reporter.printRatio("connection per request / kept connection", "BM_ConnectionPerRequest/real_time",
                        "BM_KeptConnection/real_time");
    benchmark::Shutdown();
    return 0;
}
