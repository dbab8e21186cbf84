// "*RST" on four fake modules that each wait before they answer, beside one delayed module
// request in the same run: the ratio of the two stays near 1 while the modules are reset in
// parallel (it would be near 4 one after another).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "instrument_sdk/IKavriDeviceManager.h"
#include "instrument_sdk/ScpiFrontEnd.h"
#include "instrument_sdk/ScpiParser.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "module_requests.h"
#include "posix/unique_fd.h"
#include "round_trip.h"
#include "support/stub_device.h"
#include "testsupport/fake_module.h"
#include "testsupport/net_lease.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

namespace {

using namespace kavri::testsupport;
using namespace OrvakElec::Kavri;

constexpr int kModules = 4;
// Each fake module holds its answer back this long. A reset of all four modules that takes about
// one delay means they were handled at the same time.
constexpr std::chrono::milliseconds kModuleDelay{50};

struct Instrument {
    Instrument() : subnet(SubnetLease::acquire())
    {
        if (!subnet || !root.valid()) return;
        // Set before Scpi_Kavrix is constructed and kept for the life of Instrument.
        subnetVariable = std::make_unique<ScopedEnv>("KAVRI_MODULE_SUBNET", subnet->prefix());
        for (int n = 1; n <= kModules; ++n) {
            // Modules are numbered 1..kModules and stored at n - 1. If any one fails to start,
            // ready stays false.
            modules[n - 1] = std::make_unique<FakeModule>(*subnet, n);
            if (!modules[n - 1]->delay(kModuleDelay).start()) return;
        }
        kavrix = std::make_unique<Scpi_Kavrix>();
        kavrix->setNumberofChannels(kModules);
        // As the start-up does: a module that is not live gets no reset.
        kavrix->wait_for_channels_ready(kModules, 30);
        // Every module must be live, or ready stays false and both benchmarks skip.
        for (int n = 1; n <= kModules; ++n)
            if (!kavrix->isLive(n)) return;
        // These point at members declared before frontEnd, so they outlive it.
        frontEnd.record().ptrParser = kavrix.get();
        frontEnd.record().ptrDevice = static_cast<IKavriDeviceManager*>(&device);
        int ends[2];
        // The server end is handed to the front end as the client's socket, and the reply is read
        // from peer.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        server.reset(ends[0]);
        peer.reset(ends[1]);
        ready = true;
    }
    // "*RST" as one block from the client; true when the reply is "+OK".
    bool reset()
    {
        static const std::string message = "*RST\n";
        frontEnd.feed(server.get(), message.data(), message.size());
        char reply[64];
        // One blocking read of at most 64 bytes, which waits until the front end has answered.
        const ssize_t n = ::read(peer.get(), reply, sizeof reply);
        // rfind(…, 0) == 0 tests only whether the reply starts with "+OK".
        return n > 0 && std::string(reply, static_cast<size_t>(n)).rfind("+OK", 0) == 0;
    }

    TempRoot root;
    std::unique_ptr<SubnetLease> subnet;
    std::unique_ptr<ScopedEnv> subnetVariable;
    std::unique_ptr<FakeModule> modules[kModules];
    std::unique_ptr<Scpi_Kavrix> kavrix;
    sdk_test::StubDevice device;
    ScpiFrontEnd frontEnd{scpi_commands, {"Maker", "Model", "Serial", "1.0"}};
    kavri::UniqueFd server;
    kavri::UniqueFd peer;
    bool ready = false;
};

std::unique_ptr<Instrument> g_instrument;

void BM_OneDelayedRequest(benchmark::State& state)
{
    Instrument& underTest = *g_instrument;
    if (!underTest.ready) {
        state.SkipWithError("instrument did not start");
        return;
    }
    for (auto _ : state)
        if (!bench::requestModule(state, *underTest.kavrix, 1, "*RST\r\n")) return;
    bench::countRate(state);
}

void BM_ResetOfFourModules(benchmark::State& state)
{
    Instrument& underTest = *g_instrument;
    if (!underTest.ready) {
        state.SkipWithError("instrument did not start");
        return;
    }
    for (auto _ : state) {
        if (!underTest.reset()) {
            state.SkipWithError("*RST failed");
            return;
        }
    }
    bench::countRate(state);
}

BENCHMARK(BM_OneDelayedRequest)->UseRealTime();
BENCHMARK(BM_ResetOfFourModules)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    g_instrument = std::make_unique<Instrument>();
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The label and the two names must stay in this order for the ratio to read as described.
    reporter.printRatio(("time of *RST on " + std::to_string(kModules) + " modules / one delayed request").c_str(),
                        "BM_OneDelayedRequest/real_time", "BM_ResetOfFourModules/real_time");
    benchmark::Shutdown();
    // Reset after Shutdown, so the modules and the environment variable last through every
    // benchmark.
    g_instrument.reset();
    return 0;
}
