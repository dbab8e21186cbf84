// Round trips per second of ScpiClient, driven from the GUI thread as the device-state layer
// drives it (connect, send, nested event loop until its finished signal), beside a plain
// blocking socket client against the same fake host in the same run. The ratio of the two
// per command is the figure to report; the 1 MB block query gives the client's MB/s.
// Before any Qt header: Qt's "emit" macro would rewrite a member of the reply grammar.
#include "testsupport/fake_host.h"
#include "testsupport/scpi_client.h"

#include "gui_common/scpi_client.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <memory>
#include <string>

namespace {

using kavri::testsupport::FakeHost;
using kavri::testsupport::Reply;

constexpr int kBlockBytes = 1024 * 1024;

// The fake host and one client in its own thread, shared by every benchmark of the run.
class Setup {
public:
    Setup()
    {
        m_host.onHeader("*IDN?", Reply::values({"Orvak Electronics Ltd.", "ZRX6535P", "230000", "1.0.0"}));
        m_host.onHeader(":DATA?",
                        Reply::raw("#7" + std::to_string(kBlockBytes) + std::string(kBlockBytes, 'd') + "\r\n"));
        if (!m_host.listening()) return;
        m_client = new ScpiClient(QHostAddress(QString::fromStdString(m_host.address())), m_host.port());
        m_client->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::started, m_client, &ScpiClient::start);
        QObject::connect(&m_thread, &QThread::finished, m_client, &QObject::deleteLater);
        m_thread.start();
    }
    ~Setup()
    {
        m_thread.quit();
        m_thread.wait();
    }

    FakeHost& host() { return m_host; }
    ScpiClient* client() { return m_client; }

private:
    FakeHost m_host;
    QThread m_thread;
    ScpiClient* m_client = nullptr;  // deleted by its thread's end, as in the program
};

Setup* g_setup = nullptr;

// One request from the GUI thread, waited for in a nested event loop. Its reply size, or -1.
qint64 roundTrip(ScpiClient* client, const QByteArray& command, bool isQuery)
{
    QEventLoop loop;
    int id = -1;
    qint64 result = -1;
    const auto done = [&](int reqId, const QString& reply, int status) {
        if (reqId != id) return;
        result = status == 0 ? reply.size() : -1;
        loop.quit();
    };
    const QMetaObject::Connection query = QObject::connect(
        client, &ScpiClient::queryFinished, &loop,
        [&](int reqId, const QString& reply, int status, const QString&) { done(reqId, reply, status); });
    const QMetaObject::Connection write =
        QObject::connect(client, &ScpiClient::writeFinished, &loop,
                         [&](int reqId, int status, const QString&) { done(reqId, QString(), status); });
    id = isQuery ? client->sendQuery(command, 5000) : client->sendWrite(command, 5000);
    loop.exec();
    QObject::disconnect(query);
    QObject::disconnect(write);
    return result;
}

void clientRoundTrips(benchmark::State& state, const QByteArray& command, bool isQuery)
{
    int64_t bytes = 0;
    for (auto _ : state) {
        const qint64 size = roundTrip(g_setup->client(), command, isQuery);
        if (size < 0) {
            state.SkipWithError("the request failed");
            return;
        }
        bytes += size;
    }
    state.SetBytesProcessed(bytes);
    state.counters["messages_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void plainRoundTrips(benchmark::State& state, const std::string& message)
{
    kavri::testsupport::ScpiClient plain;
    if (!plain.connect(g_setup->host().address(), g_setup->host().port())) {
        state.SkipWithError("the plain client could not connect");
        return;
    }
    std::string reply;
    int64_t bytes = 0;
    for (auto _ : state) {
        if (!plain.query(message, reply)) {
            state.SkipWithError(plain.errorText().c_str());
            return;
        }
        bytes += static_cast<int64_t>(reply.size());
    }
    state.SetBytesProcessed(bytes);
    state.counters["messages_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ClientIdn(benchmark::State& state)
{
    clientRoundTrips(state, "*IDN?", true);
}
void BM_PlainIdn(benchmark::State& state)
{
    plainRoundTrips(state, "*IDN?\n");
}
void BM_ClientFrequency(benchmark::State& state)
{
    clientRoundTrips(state, ":FREQ 1e9", false);
}
void BM_PlainFrequency(benchmark::State& state)
{
    plainRoundTrips(state, ":FREQ 1e9\n");
}
void BM_ClientBlock1MB(benchmark::State& state)
{
    clientRoundTrips(state, ":DATA?", true);
}
void BM_PlainBlock1MB(benchmark::State& state)
{
    plainRoundTrips(state, ":DATA?\n");
}

}  // namespace

BENCHMARK(BM_ClientIdn)->UseRealTime();
BENCHMARK(BM_PlainIdn)->UseRealTime();
BENCHMARK(BM_ClientFrequency)->UseRealTime();
BENCHMARK(BM_PlainFrequency)->UseRealTime();
BENCHMARK(BM_ClientBlock1MB)->UseRealTime();
BENCHMARK(BM_PlainBlock1MB)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Setup setup;
    if (!setup.client()) {
        fprintf(stderr, "the fake host did not start: %s\n", setup.host().errorText().c_str());
        return 1;
    }
    g_setup = &setup;
    benchmark::RunSpecifiedBenchmarks();
    g_setup = nullptr;
    return 0;
}
