// MB/s of a module package pushed to two scripted modules through Scpi_Kavrix (the file read,
// framed once and sent to each module, then deleted) beside plain sends of the same framed
// bytes to the same two modules. The ratio is what the push adds to the transfer itself.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "instrument_sdk/ModuleUpdate.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "module_requests.h"
#include "round_trip.h"
#include "testsupport/fake_module.h"
#include "testsupport/net_lease.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

namespace {

using namespace kavri::testsupport;

constexpr size_t kPackageSize = 3 * 1024 * 1024;
constexpr int kModules = 2;
// The fakes keep every byte they receive, so the runs stay short.
constexpr int kIterations = 8;

struct Setting {
    Setting() : subnet(SubnetLease::acquire())
    {
        if (!subnet || !root.valid()) return;
        subnetVariable.emplace("KAVRI_MODULE_SUBNET", subnet->prefix());
        for (int n = 1; n <= kModules; ++n) {
            modules[n - 1] = std::make_unique<FakeModule>(*subnet, n);
            if (!modules[n - 1]->start()) return;
        }
        kavrix = std::make_unique<Scpi_Kavrix>();
        kavrix->setNumberofChannels(kModules);
        package.resize(kPackageSize);
        for (size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 31);
        message = kavri::update::updateMessage(RSBPI_SYST_UPD_SOFT, package);
        ready = root.makeFolder("home/kavri/orvak/upgrade/kavrix");
    }
    TempRoot root;
    std::unique_ptr<SubnetLease> subnet;
    std::optional<ScopedEnv> subnetVariable;
    std::unique_ptr<FakeModule> modules[kModules];
    std::unique_ptr<Scpi_Kavrix> kavrix;
    std::string package;
    std::string message;
    bool ready = false;
};

// Made and ended by main, before the process's own statics go.
Setting* g_setting = nullptr;

Setting& setting()
{
    return *g_setting;
}

void BM_PushPackage(benchmark::State& state)
{
    Setting& s = setting();
    if (!s.ready) {
        state.SkipWithError("fake modules did not start");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const bool placed = s.root.writeFile("home/kavri/orvak/upgrade/kavrix/zrx_module_1.0.0.tar.gz", s.package);
        state.ResumeTiming();
        if (!placed || !s.kavrix->sendSoftwareUpdate()) {
            state.SkipWithError("push failed");
            return;
        }
    }
    bench::countRate(state);
}

void BM_PlainSend(benchmark::State& state)
{
    Setting& s = setting();
    if (!s.ready) {
        state.SkipWithError("fake modules did not start");
        return;
    }
    for (auto _ : state) {
        for (int n = 1; n <= kModules; ++n)
            if (!bench::requestModule(state, *s.kavrix, n, s.message)) return;
    }
    bench::countRate(state);
}

BENCHMARK(BM_PlainSend)->UseRealTime()->Iterations(kIterations);
BENCHMARK(BM_PushPackage)->UseRealTime()->Iterations(kIterations);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Setting made;
    g_setting = &made;
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double megabytes = static_cast<double>(kPackageSize) * kModules / 1e6;
    const std::string suffix = "/iterations:" + std::to_string(kIterations) + "/real_time";
    const std::string unit = "MB/s to " + std::to_string(kModules) + " modules";
    reporter.printRatio("push / plain send", "BM_PushPackage" + suffix, "BM_PlainSend" + suffix, unit.c_str(),
                        megabytes);
    benchmark::Shutdown();
    return 0;
}
