// One simulated module started the way a user starts it: run-simulator.sh with this build's
// programs, in a temporary root on a leased 127.k subnet. A benchmark that cannot start it
// or meets an unexpected reply stops with an error naming what failed.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include "testsupport/scpi_client.h"
#include "testsupport/simulator.h"
#include "testsupport/temp_root.h"

namespace bench {

// rt_config.txt as on a module in service: no debug register dumps and no console log (the
// launcher's own one turns both on for people), lists written in bursts or not.
inline std::string productRunTimeConfig(bool listBurst = true)
{
    return std::string("KAVRI_DEBUG: 0\nLOGGER_CONSOLE: 0\nTEMP_COMP: 0\nLIST_BURST: ") + (listBurst ? "1" : "0") +
           "\n";
}

class SimulatedModule {
public:
    // `runTimeConfig`: rt_config.txt of the module, written before the launcher starts (it
    // keeps an existing one); empty keeps the launcher's.
    explicit SimulatedModule(const std::string& runTimeConfig = productRunTimeConfig())
    {
        if (!m_simulator.valid()) {
            m_error = "no subnet or temporary root for run-simulator.sh";
            return;
        }
        if (!runTimeConfig.empty()) {
            if (!kavri::testsupport::writeWholeFile(m_simulator.configFile(1, "rt_config.txt"), runTimeConfig)) {
                m_error = "cannot write rt_config.txt of module 1";
                return;
            }
        }
        if (!m_simulator.start({"--modules", "1", "--no-host"}) || !m_simulator.waitUntilRunning(1)) {
            m_error = "run-simulator.sh did not bring module 1 up: " + m_simulator.launcher().stderrText();
            return;
        }
        m_ready = true;
    }
    ~SimulatedModule()
    {
        if (m_ready) m_simulator.stopWith(SIGTERM);
    }
    SimulatedModule(const SimulatedModule&) = delete;
    SimulatedModule& operator=(const SimulatedModule&) = delete;

    bool ready() const { return m_ready; }
    const std::string& errorText() const { return m_error; }
    kavri::testsupport::Simulator& simulator() { return m_simulator; }
    std::string address() const { return m_simulator.address(1); }
    uint16_t port() const { return m_simulator.port(1); }
    bool connect(kavri::testsupport::ScpiClient& client) const { return client.connect(address(), port()); }
    // A file of the module's configuration folder.
    std::string configFile(const std::string& name) const { return m_simulator.configFile(1, name); }
    pid_t serverProcess() const { return m_simulator.moduleProcess(1); }

    // Stops the benchmark with an error naming the module when it is not up; false then.
    bool check(benchmark::State& state) const
    {
        if (!m_ready) state.SkipWithError(("simulated module: " + m_error).c_str());
        return m_ready;
    }

private:
    kavri::testsupport::Simulator m_simulator;
    bool m_ready = false;
    std::string m_error;
};

// One message and its reply, which must be `expected`; otherwise the benchmark stops with
// an error naming the message and what came back.
inline bool exchange(benchmark::State& state, kavri::testsupport::ScpiClient& client, const std::string& message,
                     const std::string& expected, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    std::string reply;
    if (client.query(message, reply, timeout) && reply == expected) return true;
    const std::string shown = message.size() > 60 ? message.substr(0, 60) + "..." : message;
    state.SkipWithError(("\"" + shown + "\": expected \"" + expected.substr(0, 60) + "\", got \"" +
                         reply.substr(0, 80) + "\" " + client.errorText())
                            .c_str());
    return false;
}

// The module the benchmarks of a program share.
inline std::unique_ptr<SimulatedModule>& sharedModule()
{
    static std::unique_ptr<SimulatedModule> module;
    return module;
}

// main of a program whose benchmarks share one module: starts it, runs the benchmarks (through
// `reporter` when given), calls `afterRuns` (to print ratios) and stops the module.
inline int runWithSharedModule(int argc, char** argv, benchmark::BenchmarkReporter* reporter = nullptr,
                               const std::function<void()>& afterRuns = {})
{
    benchmark::Initialize(&argc, argv);
    // Started here, not in a benchmark's worker thread: the launcher is stopped when the
    // thread that started it ends.
    sharedModule() = std::make_unique<SimulatedModule>();
    benchmark::RunSpecifiedBenchmarks(reporter);
    if (afterRuns) afterRuns();
    sharedModule().reset();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
