// Resident memory of module_scpi_server (product board-support library) on a module run by
// run-simulator.sh. After start-up; then, round after round, 16 clients each send a block
// message of just under the per-client bound and stop short of its end (VmHWM and VmRSS while
// they hold it), finish it and stay connected idle (VmRSS), and leave (VmRSS).
// Figures: MiB after start-up, per round, resident bytes per byte the clients hold, the
// growth from the first round to the last, and what idle clients keep.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "simulated_module.h"
#include "testsupport/scpi_client.h"

namespace {

using kavri::testsupport::ScpiClient;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 16;
constexpr int kRounds = 4;
// Block bytes of each message: the message with its header and newline stays just under the
// per-client bound (the parser's input buffer, 3 MiB, less one byte).
constexpr size_t kBlockBytes = 3 * 1024 * 1024 - 4096;
constexpr double kMiB = 1024.0 * 1024.0;
// Bound of each wait for the server to take what was sent (only a stuck server reaches it).
constexpr std::chrono::seconds kSettleBound{60};

// A field of /proc/<pid>/status in bytes ("VmRSS", "VmHWM"), or -1.
double statusBytes(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, field.size() + 1, field + ":") != 0) continue;
        return std::stod(line.substr(field.size() + 1)) * 1024;
    }
    return -1;
}

// Clears the peak so VmHWM shows this round's (allowed for one's own processes).
void resetPeak(pid_t pid)
{
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

// The module's endpoint as /proc/net/tcp writes it ("0100007F:1771").
std::string procNetEndpoint(const std::string& address, uint16_t port)
{
    in_addr a{};
    inet_pton(AF_INET, address.c_str(), &a);
    char text[32];
    std::snprintf(text, sizeof text, "%08" PRIX32 ":%04X", static_cast<uint32_t>(a.s_addr), port);
    return text;
}

// Bytes sent to or by the module's port that are not read yet, and the ends of connections
// to it that are not closed on both sides.
void queuedBytes(const std::string& endpoint, uint64_t& queued, int& connections)
{
    queued = 0;
    connections = 0;
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        // Listening sockets and closed connections waiting out their time do not count.
        if ((local != endpoint && remote != endpoint) || state == "0A" || state == "06") continue;
        ++connections;
        const size_t colon = queues.find(':');
        queued +=
            std::stoull(queues.substr(0, colon), nullptr, 16) + std::stoull(queues.substr(colon + 1), nullptr, 16);
    }
}

// Polls until the server has read every byte its clients sent and `connections` (both ends
// counted) stand; false when the bound passes.
bool settle(const std::string& endpoint, int connections)
{
    const Clock::time_point deadline = Clock::now() + kSettleBound;
    while (Clock::now() < deadline) {
        uint64_t queued = 0;
        int open = 0;
        queuedBytes(endpoint, queued, open);
        if (queued == 0 && open == connections) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

struct Round {
    // Resident bytes of the server at each stage of the round.
    double before = 0, connected = 0, peak = 0, holding = 0, idle = 0, after = 0;
};

void BM_ServerMemory(benchmark::State& state)
{
    const bench::SimulatedModule& module = *bench::sharedModule();
    if (!module.check(state)) return;
    const pid_t pid = module.serverProcess();
    const std::string endpoint = procNetEndpoint(module.address(), module.port());
    if (pid <= 0 || !settle(endpoint, 0)) {
        state.SkipWithError("module_scpi_server of module 1 not found, or clients of others are connected");
        return;
    }
    const std::string header = ":SYST:BENCH:DATA #7" + std::to_string(kBlockBytes);
    const std::string held = header + std::string(kBlockBytes - 1, 'x');
    const double startup = statusBytes(pid, "VmRSS");
    std::vector<Round> rounds;
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            Round round;
            resetPeak(pid);
            round.before = statusBytes(pid, "VmRSS");
            std::vector<std::unique_ptr<ScpiClient>> clients;
            for (int c = 0; c < kClients; ++c) {
                clients.push_back(std::make_unique<ScpiClient>());
                if (!module.connect(*clients.back())) {
                    state.SkipWithError(("client " + std::to_string(c) + " could not connect").c_str());
                    return;
                }
            }
            if (!settle(endpoint, 2 * kClients)) {
                state.SkipWithError("the server did not take its clients");
                return;
            }
            round.connected = statusBytes(pid, "VmRSS");
            for (int c = 0; c < kClients; ++c) {
                if (!clients[c]->send(held)) {
                    state.SkipWithError(("client " + std::to_string(c) + " could not send its block").c_str());
                    return;
                }
            }
            if (!settle(endpoint, 2 * kClients)) {
                state.SkipWithError("the server did not take the unfinished blocks");
                return;
            }
            round.peak = statusBytes(pid, "VmHWM");
            round.holding = statusBytes(pid, "VmRSS");
            // The last block byte and the newline: each message ends and is refused.
            for (auto& client : clients) {
                std::string reply;
                if (!client->query("x\n", reply, std::chrono::seconds(60)) || reply.rfind("-ERR -113", 0) != 0) {
                    state.SkipWithError(
                        ("a finished block got \"" + reply.substr(0, 80) + "\" " + client->errorText()).c_str());
                    return;
                }
            }
            // The server lets go of a message after its reply has left: a second message of
            // each client marks the point where the first is over.
            for (auto& client : clients) {
                if (!bench::exchange(state, *client, "*OPC?\n", "1;+OK")) return;
            }
            round.idle = statusBytes(pid, "VmRSS");
            clients.clear();
            if (!settle(endpoint, 0)) {
                state.SkipWithError("the server did not see its clients leave");
                return;
            }
            round.after = statusBytes(pid, "VmRSS");
            rounds.push_back(round);
        }
    }
    const double clientBytes = static_cast<double>(kClients) * static_cast<double>(held.size());
    std::printf("module_scpi_server after start-up: %.1f MiB resident\n", startup / kMiB);
    std::printf("%d clients holding %.2f MiB each (%.1f MiB in all); resident MiB of the server:\n", kClients,
                held.size() / kMiB, clientBytes / kMiB);
    std::printf("round  before  connected  peak holding  holding  idle after a finished one  after they left"
                "  bytes per byte held\n");
    double worstPerByte = 0;
    double worstIdle = 0;
    for (size_t r = 0; r < rounds.size(); ++r) {
        const Round& round = rounds[r];
        const double perByte = (round.peak - round.before) / clientBytes;
        worstPerByte = std::max(worstPerByte, perByte);
        worstIdle = std::max(worstIdle, round.idle - round.before);
        std::printf("%5zu  %6.1f  %9.1f  %12.1f  %7.1f  %24.1f  %15.1f  %19.2f\n", r + 1, round.before / kMiB,
                    round.connected / kMiB, round.peak / kMiB, round.holding / kMiB, round.idle / kMiB,
                    round.after / kMiB, perByte);
    }
    if (rounds.empty()) return;
    state.counters["startup_MiB"] = startup / kMiB;
    state.counters["bytes_per_byte_held"] = worstPerByte;
    state.counters["idle_added_MiB"] = worstIdle / kMiB;
    state.counters["growth_MiB"] = (rounds.back().after - rounds.front().after) / kMiB;
}

}  // namespace

BENCHMARK(BM_ServerMemory)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    return bench::runWithSharedModule(argc, argv);
}
