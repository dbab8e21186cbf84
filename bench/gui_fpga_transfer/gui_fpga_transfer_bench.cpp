// The transfer phase of the FPGA update client (INIT, 3 MiB in 1024-byte blocks, the end
// packet, every packet acknowledged by every module before the next goes) to one and to four
// FakeMxpdModules on a leased 127.k, measured to the first burn report. Beside it, a plain
// stop-and-wait UDP client sends the same datagrams to a server that answers each with the
// module's answer size. The ratio compares the client's rate with the plain one.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHostAddress>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "gui_common/fpga_update.h"
#include "maint/packet.h"
#include "maint/transfer_requests.h"
#include "reference_servers.h"
#include "testsupport/fake_mxpd_module.h"
#include "testsupport/fpga_image.h"
#include "testsupport/net_lease.h"
#include "testsupport/udp_client.h"

namespace {

using namespace kavri;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kImageBytes = 3 * 1024 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;
double g_plainRate = 0;

const std::vector<std::uint8_t>& image()
{
    static const std::vector<std::uint8_t> bytes = testsupport::rawFpgaImage(kImageBytes);
    return bytes;
}

// Notes when the first burn report arrives: the transfer phase has ended.
struct TransferEnd {
    Clock::time_point at{};
    bool seen = false;
    static void thunk(int, int phase, int, void* user)
    {
        auto* self = static_cast<TransferEnd*>(user);
        if (phase != 0 && !self->seen) {
            self->at = Clock::now();
            self->seen = true;
        }
    }
};

void BM_UpdaterTransfer(benchmark::State& state)
{
    const std::unique_ptr<testsupport::SubnetLease> subnet = testsupport::SubnetLease::acquire();
    if (!subnet) {
        state.SkipWithError("no subnet");
        return;
    }
    std::vector<std::unique_ptr<testsupport::FakeMxpdModule>> modules;
    QVector<QHostAddress> targets;
    for (int m = 1; m <= state.range(0); ++m) {
        modules.push_back(std::make_unique<testsupport::FakeMxpdModule>(subnet->prefix(), m));
        if (!modules.back()->valid()) {
            state.SkipWithError("a fake module did not start");
            return;
        }
        targets.append(QHostAddress(QString::fromStdString(modules.back()->address())));
    }
    double total = 0;
    for (auto _ : state) {
        TransferEnd end;
        bool ok = false;
        const Clock::time_point start = Clock::now();
        std::thread worker([&] {
            FpgaUpdater updater;
            updater.setTargets(targets.constData(), targets.size(), maint::kUdpPort);
            updater.setImage(image().data(), static_cast<unsigned>(image().size()));
            updater.setProgressCallback(&TransferEnd::thunk, &end);
            ok = updater.runBlocking(5000, 10, 50, 60000, 120000);
        });
        worker.join();
        if (!ok || !end.seen) {
            state.SkipWithError("the update did not succeed");
            return;
        }
        total += std::chrono::duration<double>(end.at - start).count();
    }
    const double rate = static_cast<double>(state.iterations() * image().size()) / kMiB / total;
    state.counters["MiB_per_second"] = rate;
    if (g_plainRate > 0) state.counters["ratio_to_plain"] = rate / g_plainRate;
}

// The same datagrams, one at a time, each sent once the answer to the one before has come.
void BM_PlainStopAndWait(benchmark::State& state)
{
    const std::unique_ptr<bench::LoopbackServer> server = bench::udpAnswerServer(maint::kModuleReplyLength);
    testsupport::UdpClient client;
    if (!server->ok() || !client.valid()) {
        state.SkipWithError("the reference UDP server did not start");
        return;
    }
    const std::uint32_t blocks = maint::transferBlockCount(image().size());
    const auto exchange = [&](const maint::Datagram& d) {
        return client.sendTo("127.0.0.1", server->port(), testsupport::wireBytes(d)) &&
               client.receive(std::chrono::seconds(10)).has_value();
    };
    double total = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        bool ok = exchange(maint::transferInitPacket(maint::Opcode::FpgaImage, kImageBytes));
        for (std::uint32_t b = 1; ok && b <= blocks; ++b) {
            const std::size_t at = (b - 1) * maint::FRMDATALEN;
            ok = exchange(maint::transferDataPacket(maint::Opcode::FpgaImage, static_cast<std::uint16_t>(b),
                                                    image().data() + at,
                                                    std::min(maint::FRMDATALEN, image().size() - at)));
        }
        ok = ok && exchange(maint::transferEndPacket(maint::Opcode::FpgaImage, static_cast<std::uint16_t>(blocks + 1)));
        if (!ok) {
            state.SkipWithError("a datagram was not answered");
            return;
        }
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    g_plainRate = static_cast<double>(state.iterations() * image().size()) / kMiB / total;
    state.counters["MiB_per_second"] = g_plainRate;
}

}  // namespace

BENCHMARK(BM_PlainStopAndWait)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdaterTransfer)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
