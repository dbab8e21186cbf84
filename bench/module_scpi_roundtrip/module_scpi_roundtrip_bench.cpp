// Messages per second on loopback: module_scpi_server (test board-support library, a short
// query, a setting and a 100 kB block query) against a trivial line-echo server in the same
// run. The ratio of the short query to the echo round trip is the figure to report.
// Fifteen clients asking short queries at once are measured with and without a sixteenth
// that reads its long replies slowly; the two rates are printed side by side.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "fixture_server.h"
#include "round_trip.h"
#include "testsupport/net_lease.h"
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

// A client with a small receive buffer that asks for 12 MB of text replies and reads 4 kB
// of them every 200 ms until it is stopped.
class SlowReader {
public:
    explicit SlowReader(const module_server_test::FixtureServer& server)
    {
        m_client.setReceiveBuffer(4096);
        std::string message = ":TEST:TEXT? 100000";
        for (int i = 1; i < 10; ++i) message += ";:TEST:TEXT? 100000";
        std::string messages;
        for (int i = 0; i < 12; ++i) messages += message + "\n";
        m_ok = server.connect(m_client) && m_client.send(messages);
        if (m_ok) m_thread = std::thread([this] { readSlowly(); });
    }
    ~SlowReader()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    bool ok() const { return m_ok; }

private:
    void readSlowly()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_stop; }))
            m_client.readSome(4096, std::chrono::milliseconds(100));
    }

    ScpiClient m_client;
    bool m_ok = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

// One of fifteen clients asking short queries; the first thread also runs the slow reader
// when asked to.
void fifteenClients(benchmark::State& state, bool withSlowReader)
{
    ServerUnderTest& underTest = serverUnderTest();
    std::unique_ptr<SlowReader> slow;
    if (state.thread_index() == 0 && withSlowReader && underTest.ready) {
        slow = std::make_unique<SlowReader>(underTest.server);
        if (!slow->ok()) state.SkipWithError("the slow reader could not start");
    }
    ScpiClient client;
    if (!underTest.ready || !underTest.server.connect(client)) {
        state.SkipWithError("module_scpi_server did not start");
        return;
    }
    roundTrips(state, client, "*OPC?\n", "1;+OK");
}

void BM_FifteenClients(benchmark::State& state)
{
    fifteenClients(state, false);
}
void BM_FifteenClientsBesideASlowReader(benchmark::State& state)
{
    fifteenClients(state, true);
}

BENCHMARK(BM_EchoServer)->UseRealTime();
BENCHMARK(BM_ModuleQuery)->UseRealTime();
BENCHMARK(BM_ModuleSetting)->UseRealTime();
BENCHMARK(BM_ModuleBlock100k)->UseRealTime();
BENCHMARK(BM_FifteenClients)->Threads(15)->UseRealTime();
BENCHMARK(BM_FifteenClientsBesideASlowReader)->Threads(15)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Started here, not in a benchmark's worker thread: the server is stopped when the thread
    // that started it ends.
    serverUnderTest();
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto echo = reporter.rates.find("BM_EchoServer/real_time");
    const auto query = reporter.rates.find("BM_ModuleQuery/real_time");
    if (echo != reporter.rates.end() && query != reporter.rates.end() && echo->second > 0)
        std::printf("module_scpi_server short query / echo round trips: %.2f (%.0f vs %.0f messages per second)\n",
                    query->second / echo->second, query->second, echo->second);
    const auto alone = reporter.rates.find("BM_FifteenClients/real_time/threads:15");
    const auto beside = reporter.rates.find("BM_FifteenClientsBesideASlowReader/real_time/threads:15");
    std::printf("15 clients, short queries: %.0f messages per second without a slow reader, %s with one\n",
                alone != reporter.rates.end() ? alone->second : 0.0,
                beside != reporter.rates.end() ? std::to_string(static_cast<long>(beside->second)).c_str()
                                               : "none (stalled)");
    serverUnderTest().server.stop();
    benchmark::Shutdown();
    return 0;
}
