// The simulated instrument as run-simulator.sh brings it up (the bench model, two modules and
// host_service, this build's programs in a temporary root): `:FREQ 1e9` and `:FREQ?` through
// the host beside the same messages sent straight to module 1 in the same run, the recall of a
// stored setup (39 elements pushed to each of the two modules, one request each), 16 clients
// sending mixed messages through the host, the host's start time (its process start to its
// readiness file) and CPU time over 10 s idle, and last the time a client waits for its -ERR
// when module 1 is killed in the middle of a batch (which ends the run: the launcher stops the
// instrument when a program dies). The 16-client run goes twice: all clients reading, and with
// one of them sending without ever reading (the others' worst reply time is printed for both).
// A burst of clients that connect and close gives the host's accept rate. Then a second run with --gui (one module, the front panel on
// an Xvfb of its own): the GUI's time from its process start to its start line, and its CPU
// time over 10 s idle.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "posix/unique_fd.h"
#include "round_trip.h"
#include "testsupport/scpi_client.h"
#include "testsupport/simulator.h"

namespace {

using kavri::testsupport::ScpiClient;
using kavri::testsupport::Simulator;

constexpr int kModules = 2;

struct Instrument {
    Instrument()
    {
        if (!sim.valid() || !sim.start({"--modules", std::to_string(kModules)}) ||
            !sim.waitUntilInstrumentRunning(kModules)) {
            error = "run-simulator.sh did not bring the instrument up: " + sim.launcher().stderrText();
            return;
        }
        // Channel 1 at 1 GHz: what every query below expects.
        ScpiClient client;
        std::string set;
        ready = client.connect(sim.hostAddress(), Simulator::kHostPort) && client.query("*IDN?\n", idn) &&
                client.query(":INST 1;:FREQ 1e9\n", set) && set == "+OK";
        if (ready)
            idn.resize(idn.size() - 4);  // without ";+OK"
        else
            error = "the host did not answer: \"" + idn + "\", \"" + set + "\" " + client.errorText();
    }
    ~Instrument()
    {
        if (sim.launcher().running()) sim.stopWith(SIGTERM);
    }
    bool check(benchmark::State& state) const
    {
        if (!ready) state.SkipWithError(error.c_str());
        return ready;
    }

    Simulator sim;
    std::string idn;
    bool ready = false;
    std::string error;
};

std::unique_ptr<Instrument>& instrument()
{
    static std::unique_ptr<Instrument> shared;
    return shared;
}

void frequencyRoundTrips(benchmark::State& state, const std::string& address, uint16_t port, bool query)
{
    if (!instrument()->check(state)) return;
    ScpiClient client;
    if (!client.connect(address, port)) {
        state.SkipWithError(("cannot connect to " + address + ": " + client.errorText()).c_str());
        return;
    }
    if (query)
        bench::roundTrips(state, client, ":FREQ?\n", "1000000000;+OK");
    else
        bench::roundTrips(state, client, ":FREQ 1e9\n", "+OK");
}

void BM_HostFreqSet(benchmark::State& state)
{
    frequencyRoundTrips(state, instrument()->sim.hostAddress(), Simulator::kHostPort, false);
}
void BM_ModuleFreqSet(benchmark::State& state)
{
    frequencyRoundTrips(state, instrument()->sim.address(1), instrument()->sim.port(1), false);
}
// The same setting straight to module 1 on a new connection each time, as the host's module
// link sends it: what the connection set-up alone costs.
void BM_ModuleFreqSetNewConnection(benchmark::State& state)
{
    if (!instrument()->check(state)) return;
    std::string reply;
    for (auto _ : state) {
        ScpiClient client;
        if (!client.connect(instrument()->sim.address(1), instrument()->sim.port(1)) ||
            !client.query(":FREQ 1e9\n", reply) || reply != "+OK") {
            state.SkipWithError(("unexpected reply: " + reply.substr(0, 80) + client.errorText()).c_str());
            return;
        }
    }
    bench::countRate(state);
}
void BM_HostFreqQuery(benchmark::State& state)
{
    frequencyRoundTrips(state, instrument()->sim.hostAddress(), Simulator::kHostPort, true);
}
void BM_ModuleFreqQuery(benchmark::State& state)
{
    frequencyRoundTrips(state, instrument()->sim.address(1), instrument()->sim.port(1), true);
}

// The worst reply time of any reading client, in seconds, per run.
std::atomic<double> g_worstReply[2];

void noteWorst(std::atomic<double>& worst, double seconds)
{
    double seen = worst.load();
    while (seconds > seen && !worst.compare_exchange_weak(seen, seconds)) {}
}

// A client that sends and never reads: a small receive window, sends that never block (what the
// socket does not take is dropped).
class NonReader {
public:
    bool connect(const std::string& address, uint16_t port)
    {
        m_fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int small = 4096;
        ::setsockopt(m_fd.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        return m_fd && ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) == 1 &&
               ::connect(m_fd.get(), reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    }
    void push(const std::string& text) { ::send(m_fd.get(), text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL); }

private:
    kavri::UniqueFd m_fd;
};

// Setup 1 stored once, then recalled again and again: each recall loads both modules' files
// and pushes their elements, one module request each.
constexpr int kRecallElementsPerModule = 39;

void BM_HostSetupRecall(benchmark::State& state)
{
    if (!instrument()->check(state)) return;
    ScpiClient client;
    std::string reply;
    if (!client.connect(instrument()->sim.hostAddress(), Simulator::kHostPort) ||
        !client.query(":SYST:SET:STOR 1\n", reply) || reply != "+OK") {
        state.SkipWithError(("setup 1 not stored: \"" + reply + "\" " + client.errorText()).c_str());
        return;
    }
    bench::roundTrips(state, client, ":SYST:SET:REC 1\n", "+OK");
}

// Each client its own connection, cycling through host, module and mixed messages from its own
// starting point, so a reply that reached the wrong client does not match. With `nonReader`,
// client 0 only sends (forwarded queries, whose replies it never reads).
void sixteenClients(benchmark::State& state, bool nonReader)
{
    if (!instrument()->check(state)) return;
    const std::string idn = instrument()->idn;
    if (nonReader && state.thread_index() == 0) {
        NonReader stuck;
        if (!stuck.connect(instrument()->sim.hostAddress(), Simulator::kHostPort)) {
            state.SkipWithError("the client that never reads cannot connect");
            return;
        }
        std::string queries;
        for (int i = 0; i < 500; ++i) queries += "*IDN?;:FREQ?\n";
        for (auto _ : state) stuck.push(queries);
        return;
    }
    const std::string messages[][2] = {
        {"*IDN?\n", idn + ";+OK"},
        {":FREQ?\n", "1000000000;+OK"},
        {"*IDN?;:FREQ?;:SYST:VERS?\n", idn + ";1000000000;1999.0;+OK"},
    };
    ScpiClient client;
    if (!client.connect(instrument()->sim.hostAddress(), Simulator::kHostPort)) {
        state.SkipWithError(("client " + std::to_string(state.thread_index()) + ": " + client.errorText()).c_str());
        return;
    }
    size_t next = static_cast<size_t>(state.thread_index());
    std::string reply;
    for (auto _ : state) {
        const auto& message = messages[next++ % 3];
        const auto sent = std::chrono::steady_clock::now();
        if (!client.query(message[0], reply) || reply != message[1]) {
            state.SkipWithError(("client " + std::to_string(state.thread_index()) + ": \"" + message[0] + "\" got \"" +
                                 reply.substr(0, 80) + "\" " + client.errorText())
                                    .c_str());
            return;
        }
        noteWorst(g_worstReply[nonReader ? 1 : 0],
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
    }
    bench::countRate(state);
}

void BM_HostSixteenClients(benchmark::State& state)
{
    sixteenClients(state, false);
}
// The same with client 0 sending without ever reading: the 15 others' rate and worst reply.
void BM_HostSixteenClientsOneNeverReads(benchmark::State& state)
{
    sixteenClients(state, true);
}

// Clients that connect and close at once, one after another, then a reply through the host:
// connections per second until the host has taken them all and answers again.
void printAcceptRate(const Simulator& sim)
{
    constexpr int kClients = 3000;
    sockaddr_in host{};
    host.sin_family = AF_INET;
    host.sin_port = htons(Simulator::kHostPort);
    ::inet_pton(AF_INET, sim.hostAddress().c_str(), &host.sin_addr);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kClients; ++i) {
        kavri::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&host), sizeof host) != 0) {
            std::printf("accept rate: connection %d failed\n", i);
            return;
        }
    }
    // The host refuses a client while its 16 slots are full (closed clients it has not read the
    // end of yet hold theirs): the last client asks again until it is taken.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string reply;
    std::string failure;
    for (;;) {
        ScpiClient client;
        if (client.connect(sim.hostAddress(), Simulator::kHostPort) &&
            client.query(":SYST:VERS?\n", reply, std::chrono::seconds(60)))
            break;
        failure = client.errorText();
        if (std::chrono::steady_clock::now() >= giveUp) {
            std::printf("accept rate: no reply after the storm: %s\n", failure.c_str());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("accept rate: %d clients that connect and close, then a reply, in %.3f s: %.0f per second\n", kClients,
                took, kClients / took);
}

BENCHMARK(BM_HostFreqSet)->UseRealTime();
BENCHMARK(BM_ModuleFreqSet)->UseRealTime();
BENCHMARK(BM_ModuleFreqSetNewConnection)->UseRealTime();
BENCHMARK(BM_HostFreqQuery)->UseRealTime();
BENCHMARK(BM_ModuleFreqQuery)->UseRealTime();
BENCHMARK(BM_HostSixteenClients)->Threads(16)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_HostSixteenClientsOneNeverReads)->Threads(16)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_HostSetupRecall)->UseRealTime();

// Field `index` (1-based, after the command name) of /proc/<pid>/stat, or -1.
long long statField(pid_t pid, int index)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // The text after ")" starts with field 3.
    for (int at = 3; fields >> field; ++at)
        if (at == index) return std::stoll(field);
    return -1;
}

double seconds(const timespec& t)
{
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// When the process started, in seconds since the epoch.
double processStart(pid_t pid)
{
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    timespec boot{}, now{};
    ::clock_gettime(CLOCK_BOOTTIME, &boot);
    ::clock_gettime(CLOCK_REALTIME, &now);
    return seconds(now) - (seconds(boot) - double(statField(pid, 22)) / ticks);
}

// A process's CPU time over 10 s while nobody asks it anything.
void printIdleCpu(const char* who, pid_t pid)
{
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    const long long before = statField(pid, 14) + statField(pid, 15);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long long after = statField(pid, 14) + statField(pid, 15);
    std::printf("%s CPU time over 10 s idle: %.2f s (%.1f %%)\n", who, double(after - before) / ticks,
                double(after - before) / ticks * 10.0);
}

pid_t hostProcess(const Simulator& sim)
{
    for (const pid_t pid : sim.processesInRoot()) {
        char target[4096];
        const ssize_t length = ::readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, size_t(length)) == sim.hostFolder()) return pid;
    }
    return -1;
}

// The host's start (its process start to its readiness file) and its CPU time over 10 s idle.
void printHostFigures(const Simulator& sim)
{
    const pid_t pid = hostProcess(sim);
    struct stat ready {};
    if (pid <= 0 || ::stat((sim.hostFolder() + "/run/kavri/scpi-ready").c_str(), &ready) != 0) {
        std::printf("host figures: no host process or readiness file\n");
        return;
    }
    std::printf("host start, process start to readiness file: %.2f s\n", seconds(ready.st_mtim) - processStart(pid));
    printIdleCpu("host", pid);
}

// Sends `:FREQ?` through the host again and again, kills module 1 with SIGKILL after the 50th
// reply, and prints how long the next reply took and what it was, against the module link's
// bounds.
void printKilledModuleFigure(const Simulator& sim)
{
    ScpiClient client;
    const pid_t module = sim.moduleProcess(1);
    if (module <= 0 || !client.connect(sim.hostAddress(), Simulator::kHostPort)) {
        std::printf("killed module: no module process or no connection to the host\n");
        return;
    }
    std::string reply;
    for (int i = 0; i < 50; ++i) {
        if (!client.query(":FREQ?\n", reply) || reply != "1000000000;+OK") {
            std::printf("killed module: unexpected reply before the kill: \"%s\"\n", reply.c_str());
            return;
        }
    }
    const auto killed = std::chrono::steady_clock::now();
    ::kill(module, SIGKILL);
    const bool answered = client.query(":FREQ?\n", reply, std::chrono::seconds(30));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    if (!answered || reply.rfind("-ERR", 0) != 0) {
        std::printf("killed module: no -ERR reply (%s\"%s\") after %.3f s\n", answered ? "" : "none, ", reply.c_str(),
                    waited);
        return;
    }
    std::printf("killed module: -ERR reply after %.3f s (the link's bounds: 5 s connect, 10 s receive): %s\n", waited,
                reply.c_str());
}

// The launcher's front_panel process, -1 when there is none.
pid_t guiProcess(const Simulator& sim)
{
    for (const pid_t pid : sim.processesInRoot()) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "front_panel") return pid;
    }
    return -1;
}

// The time stamp ("2026-01-15 10:00:00.123", local time) of the first log line holding
// `text`, in seconds since the epoch; -1 when there is none.
double loggedAt(const std::string& log, const std::string& text)
{
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find(text) == std::string::npos) continue;
        std::tm parts{};
        int millis = 0;
        if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                        &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis) != 7)
            return -1;
        parts.tm_year -= 1900;
        parts.tm_mon -= 1;
        parts.tm_isdst = -1;
        return double(std::mktime(&parts)) + millis / 1000.0;
    }
    return -1;
}

// run-simulator.sh --gui on an Xvfb of its own: the GUI's start and its CPU time over 10 s idle.
void printGuiFigures()
{
    // No display of ours: the launcher starts its Xvfb.
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    ::setenv("DISPLAY", "", 1);
    Simulator sim;
    const bool started =
        sim.valid() && sim.start({"--modules", "1", "--gui"}) &&
        sim.launcher().waitUntil(
            [&] { return sim.launcher().stdoutText().find("The simulated instrument runs") != std::string::npos; },
            kavri::testsupport::kLauncherBound);
    if (display)
        ::setenv("DISPLAY", saved.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
    const pid_t pid = started ? guiProcess(sim) : -1;
    const double line =
        loggedAt(sim.hostFolder() + "/home/kavri/orvak/log/front_panel.log", "start Portable GUI application");
    if (pid <= 0 || line < 0) {
        std::printf("GUI figures: the launcher did not bring the front panel up: %s\n",
                    sim.launcher().stderrText().c_str());
        return;
    }
    std::printf("GUI start, process start to its start line: %.2f s\n", line - processStart(pid));
    printIdleCpu("GUI", pid);
    sim.stopWith(SIGTERM);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Started here, not in a benchmark's thread: the launcher is stopped when the thread that
    // started it ends.
    instrument() = std::make_unique<Instrument>();
    if (instrument()->ready) printHostFigures(instrument()->sim);
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio(":FREQ 1e9 straight to the module / through the host", "BM_ModuleFreqSet/real_time",
                        "BM_HostFreqSet/real_time");
    reporter.printRatio(":FREQ 1e9 straight to the module / on a new module connection each",
                        "BM_ModuleFreqSet/real_time", "BM_ModuleFreqSetNewConnection/real_time");
    reporter.printRatio(":FREQ 1e9 on a new module connection each / through the host",
                        "BM_ModuleFreqSetNewConnection/real_time", "BM_HostFreqSet/real_time");
    reporter.printRatio(":FREQ? straight to the module / through the host", "BM_ModuleFreqQuery/real_time",
                        "BM_HostFreqQuery/real_time");
    std::printf("16 clients, worst reply: %.3f s; 15 clients beside one that never reads, worst reply: %.3f s\n",
                g_worstReply[0].load(), g_worstReply[1].load());
    if (instrument()->ready) printAcceptRate(instrument()->sim);
    if (const double recalls = reporter.rate("BM_HostSetupRecall/real_time"); recalls > 0) {
        const double elements = 2.0 * kRecallElementsPerModule;
        const double direct = reporter.rate("BM_ModuleFreqSet/real_time");
        std::printf("setup recall on two modules (%d elements each): %.1f ms per recall, %.2f ms per element",
                    kRecallElementsPerModule, 1000.0 / recalls, 1000.0 / (recalls * elements));
        if (direct > 0) std::printf(" (%.2f direct module round trips)", direct / (recalls * elements));
        std::printf("\n");
    }
    if (instrument()->ready) printKilledModuleFigure(instrument()->sim);
    instrument().reset();
    printGuiFigures();
    benchmark::Shutdown();
    return 0;
}
