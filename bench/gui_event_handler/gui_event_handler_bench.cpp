// set_frequency per second through EventHandler (the command, the nested wait on the GUI
// thread, the read-back from the channel records) beside a plain blocking socket client's
// ":FREQ" round trip to the same fake host in the same run. The ratio is the figure to report.
// Before any Qt header: Qt's "emit" macro would rewrite a member of the reply grammar.
#include "testsupport/channel_records.h"
#include "testsupport/fake_host.h"
#include "testsupport/scpi_client.h"
#include "testsupport/temp_root.h"

#include "gui_common/handlerscpi.h"
#include "gui_common/scpi_client.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace kavri::testsupport;

// A root with channel records, the fake host storing into them and the handler connected to it.
class Setup {
public:
    Setup()
    {
        if (!m_records || !m_host.listening()) return;
        m_handler.InitChannels();
    }

    bool ready() const { return m_handler.scpiClient != nullptr; }
    FakeHost& host() { return m_host; }
    EventHandler& handler() { return m_handler; }

private:
    TempRoot m_root;
    std::unique_ptr<ChannelRecords> m_records = ChannelRecords::create(1);
    FakeHost m_host{m_records.get()};
    ScopedEnv m_subnet{"KAVRI_MODULE_SUBNET", m_host.subnet()};
    EventHandler m_handler;
};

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
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Setup setup;
    if (!setup.ready()) {
        std::fprintf(stderr, "the fake host or its channel records did not start: %s\n",
                     setup.host().errorText().c_str());
        return 1;
    }
    g_setup = &setup;
    benchmark::RunSpecifiedBenchmarks();
    g_setup = nullptr;
    return 0;
}
