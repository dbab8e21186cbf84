// A 4096-step frequency list: building its ":LIST:DATA" block, and uploading it through
// EventHandler::sendListDATAX to the fake host (Pulse off, so one exchange), beside a raw
// ScpiClient::sendWrite of the same bytes with the same wait in the same run. The ratio of the
// upload to the raw write is the figure to report.
// Before any Qt header: Qt's "emit" macro would rewrite a member of the reply grammar.
#include "handler_bench.h"

#include "gui_common/list_records.h"
#include "gui_common/scpi_client.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QLoggingCategory>

#include <memory>
#include <vector>

namespace {

constexpr int kSteps = 4096;

// The handler set-up with a list of kSteps steps.
class Setup : public bench::HandlerSetup {
public:
    Setup()
    {
        for (int i = 0; i < kSteps; ++i) {
            m_points.push_back(std::make_unique<list_point>());
            list_point& point = *m_points.back();
            point.step_number = i + 1;
            point.frequency = 100 + i * 0.25;
            point.power = -10.5 + (i % 20);
            point.advance = i % 3 == 0 ? "Wait" : "Run";
            m_list.push_back(&point);
        }
    }

    ListPoints& list() { return m_list; }

private:
    std::vector<std::unique_ptr<list_point>> m_points;
    ListPoints m_list;
};

Setup* g_setup = nullptr;

void countBlocks(benchmark::State& state, int64_t blockBytes)
{
    state.SetBytesProcessed(state.iterations() * blockBytes);
    state.counters["blocks_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BuildListBlock(benchmark::State& state)
{
    int64_t bytes = 0;
    for (auto _ : state) {
        const QByteArray block = listDataBlock(g_setup->list());
        bytes = block.size();
        benchmark::DoNotOptimize(block.constData());
    }
    countBlocks(state, bytes);
}

void BM_UploadList(benchmark::State& state)
{
    const int64_t bytes = listDataBlock(g_setup->list()).size();
    for (auto _ : state) {
        if (g_setup->handler().sendListDATAX(&g_setup->list()) != 0) {
            state.SkipWithError("sendListDATAX failed");
            return;
        }
    }
    countBlocks(state, bytes);
}

void BM_RawSendWrite(benchmark::State& state)
{
    const QByteArray block = listDataBlock(g_setup->list());
    ScpiClient* client = g_setup->handler().scpiClient;
    for (auto _ : state) {
        QEventLoop loop;
        int id = -1;
        int status = -1;
        const QMetaObject::Connection done =
            QObject::connect(client, &ScpiClient::writeFinished, &loop, [&](int reqId, int reqStatus, const QString&) {
                if (reqId != id) return;
                status = reqStatus;
                loop.quit();
            });
        id = client->sendWrite(block, block.size() / 1024 + 2000);
        loop.exec();
        QObject::disconnect(done);
        if (status != 0) {
            state.SkipWithError("sendWrite failed");
            return;
        }
    }
    countBlocks(state, block.size());
}

}  // namespace

BENCHMARK(BM_BuildListBlock);
BENCHMARK(BM_UploadList)->UseRealTime();
BENCHMARK(BM_RawSendWrite)->UseRealTime();

int main(int argc, char** argv)
{
    // The send path writes every block to debug output; a terminal would set the pace.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    return bench::runWithHandler(argc, argv, g_setup);
}
