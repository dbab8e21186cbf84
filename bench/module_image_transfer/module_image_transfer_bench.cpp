// A 3 MiB FPGA image with a valid trailer sent to module_udp_service of a module run by
// run-simulator.sh, as the maintenance tool sends it: block 0, 1024-byte data blocks and the
// end packet, each sent once the answer to the one before has come. Beside it, the same
// datagrams sent to a UDP server that answers each with a datagram of the module's answer size.
//
// Figures of the module: MiB/s to the answer of the last data block (the transfer itself) and
// to the end acknowledgement, which the module sends once it has stopped the SCPI server's
// unit (a 2-second wait after the command); the time to the burn's final packet and to its
// repeat, sent once the unit is started again (another 2-second wait). The ratios compare the
// transfer rates with the reference's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "maint/burn_report.h"
#include "maint/packet.h"
#include "maint/transfer_requests.h"
#include "reference_servers.h"
#include "simulated_module.h"
#include "testsupport/fpga_image.h"
#include "testsupport/udp_client.h"

namespace {

using namespace kavri;
using Clock = std::chrono::steady_clock;

constexpr size_t kImageBytes = 3 * 1024 * 1024;  // the largest image the module takes
constexpr double kMiB = 1024.0 * 1024.0;
// A burn of the simulated module takes its two unit waits and the rounds; allow for a loaded machine.
constexpr std::chrono::seconds kBurnBound{60};

// MiB/s of the references (a thread, a process), for the ratios.
double g_referenceRate[2] = {0, 0};

const std::vector<uint8_t>& image()
{
    static const std::vector<uint8_t> signedImage = [] {
        const size_t trailer = testsupport::signFpgaImage({}).size();
        return testsupport::signFpgaImage(testsupport::rawFpgaImage(kImageBytes - trailer));
    }();
    return signedImage;
}

// Sends the datagram and waits for the answer; nothing when none comes.
std::optional<maint::Datagram> exchange(testsupport::UdpClient& client, const std::string& address, uint16_t port,
                                        const maint::Datagram& request,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    if (!client.sendTo(address, port, testsupport::wireBytes(request))) return std::nullopt;
    const std::optional<testsupport::UdpDatagram> answer = client.receive(timeout);
    if (!answer) return std::nullopt;
    return testsupport::maintDatagram(*answer);
}

// Block 0 and every data block, each answered; false with the error set when an answer is
// missing or names another block than the next one.
bool sendBlocks(benchmark::State& state, testsupport::UdpClient& client, const std::string& address, uint16_t port,
                bool checkBlocks)
{
    const std::vector<uint8_t>& bytes = image();
    const maint::Opcode op = maint::Opcode::FpgaImage;
    const auto restart =
        exchange(client, address, port, maint::transferInitPacket(op, static_cast<uint32_t>(bytes.size())));
    if (!restart || (checkBlocks && maint::getBlock(restart->packet) != 1)) {
        state.SkipWithError("block 0 of the image was not answered with block 1");
        return false;
    }
    const uint32_t blocks = maint::transferBlockCount(bytes.size());
    for (uint32_t b = 1; b <= blocks; ++b) {
        const size_t at = (b - 1) * maint::FRMDATALEN;
        const size_t n = std::min(maint::FRMDATALEN, bytes.size() - at);
        const auto ack = exchange(client, address, port,
                                  maint::transferDataPacket(op, static_cast<uint16_t>(b), bytes.data() + at, n));
        if (!ack || (checkBlocks && maint::getBlock(ack->packet) != b + 1)) {
            state.SkipWithError(("data block " + std::to_string(b) + " of the image was not acknowledged").c_str());
            return false;
        }
    }
    return true;
}

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The reference answers from a thread of this process (argument 0) or from a process of its
// own (argument 1).
template <typename Server>
void imageToUdpReference(benchmark::State& state, const Server& server)
{
    testsupport::UdpClient client;
    if (!server.ok() || !client.valid()) {
        state.SkipWithError("the reference UDP server did not start");
        return;
    }
    const uint16_t end = static_cast<uint16_t>(maint::transferBlockCount(image().size()) + 1);
    double total = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!sendBlocks(state, client, "127.0.0.1", server.port(), false)) return;
        if (!exchange(client, "127.0.0.1", server.port(), maint::transferEndPacket(maint::Opcode::FpgaImage, end))) {
            state.SkipWithError("the end packet was not answered");
            return;
        }
        total += seconds(start, Clock::now());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image().size()));
    g_referenceRate[state.range(0)] = static_cast<double>(state.iterations() * image().size()) / kMiB / total;
}

void BM_ImageToUdpReference(benchmark::State& state)
{
    if (state.range(0) == 0)
        imageToUdpReference(state, *bench::udpAnswerServer(maint::kModuleReplyLength));
    else
        imageToUdpReference(state, bench::ForkedUdpAnswerServer(maint::kModuleReplyLength));
}

void BM_ImageToModule(benchmark::State& state)
{
    bench::SimulatedModule& module = *bench::sharedModule();
    if (!module.check(state)) return;
    testsupport::UdpClient tool(module.simulator().toolAddress());
    if (!tool.valid()) {
        state.SkipWithError(("no maintenance tool address: " + tool.errorText()).c_str());
        return;
    }
    const std::string address = module.address();
    const uint16_t port = maint::kUdpPort;
    const uint16_t end = static_cast<uint16_t>(maint::transferBlockCount(image().size()) + 1);
    double blocksTime = 0, endAckTime = 0, finalTime = 0, repeatTime = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!sendBlocks(state, tool, address, port, true)) return;
        const Clock::time_point blocksDone = Clock::now();
        const auto endAck =
            exchange(tool, address, port, maint::transferEndPacket(maint::Opcode::FpgaImage, end), kBurnBound);
        const Clock::time_point endAcked = Clock::now();
        if (!endAck || endAck->length != maint::FRMHEADERLEN || maint::getBlock(endAck->packet) != end) {
            state.SkipWithError("the end packet was not acknowledged with the burn-start notice");
            return;
        }
        // 100 progress packets and the final packet, then its repeat after the unit's start.
        const std::vector<testsupport::UdpDatagram> burn = tool.receive(maint::kBurnSteps + 1, kBurnBound);
        const Clock::time_point finalCame = Clock::now();
        const std::optional<testsupport::UdpDatagram> repeat = tool.receive(kBurnBound);
        const Clock::time_point repeatCame = Clock::now();
        if (burn.size() != maint::kBurnSteps + 1 || !maint::isBurnEnd(testsupport::maintDatagram(burn.back()).packet) ||
            maint::getInfo(testsupport::maintDatagram(burn.back()).packet) != 0 || !repeat ||
            testsupport::maintDatagram(*repeat).length != maint::kModuleReplyLength) {
            state.SkipWithError("the burn did not end with the final packet and its repeat");
            return;
        }
        state.SetIterationTime(seconds(start, endAcked));
        blocksTime += seconds(start, blocksDone);
        endAckTime += seconds(start, endAcked);
        finalTime += seconds(start, finalCame);
        repeatTime += seconds(start, repeatCame);
    }
    const double n = static_cast<double>(state.iterations());
    const double mib = static_cast<double>(image().size()) / kMiB;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image().size()));
    state.counters["MiB/s_to_last_block"] = mib * n / blocksTime;
    state.counters["MiB/s_to_end_ack"] = mib * n / endAckTime;
    state.counters["s_to_final"] = finalTime / n;
    state.counters["s_to_final_repeat"] = repeatTime / n;
    for (int process : {0, 1}) {
        if (g_referenceRate[process] <= 0) continue;
        const std::string reference = process ? "_vs_process_reference" : "_vs_thread_reference";
        state.counters["last_block" + reference] = mib * n / blocksTime / g_referenceRate[process];
        state.counters["end_ack" + reference] = mib * n / endAckTime / g_referenceRate[process];
    }
}

}  // namespace

BENCHMARK(BM_ImageToUdpReference)
    ->ArgName("process")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
// Each burn takes at least the two 2-second unit waits.
BENCHMARK(BM_ImageToModule)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char** argv)
{
    return bench::runWithSharedModule(argc, argv);
}
