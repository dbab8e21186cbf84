// Blocks per second of a 64 MiB host package (65534 blocks) sent to the maintenance server
// the way the maintenance tool sends it, one block and one acknowledgement at a time, beside
// the same number of 1046-byte round trips to a plain UDP echo on loopback. The ratio is what
// the receiver (its checks and its buffered writes) adds to the exchange itself.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CUdpServer.h"
#include "instrument_sdk/DeviceSettings.h"
#include "maint/packet.h"
#include "maint/transfer_requests.h"
#include "posix/unique_fd.h"
#include "round_trip.h"
#include "support/stub_device.h"
#include "testsupport/net_lease.h"
#include "testsupport/temp_root.h"
#include "testsupport/udp_client.h"

namespace {

using namespace kavri::testsupport;
namespace maint = kavri::maint;

// This must stay below 65535. The 16-bit counters work only then: block + 1 and the end packet's
// number kBlocks + 1 both fit, and the loops' `block <= kBlocks` test can end.
constexpr uint16_t kBlocks = 65534;
// Used both in Iterations() and in the names that main builds for the ratio, so the two must
// agree.
constexpr int kIterations = 3;

// Answers every datagram with its first 22 bytes, as the server acknowledges a block.
class UdpEcho {
public:
    explicit UdpEcho(const std::string& address) : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        // The port is left at 0, so bind lets the kernel choose one, and getsockname then reads
        // back which one it chose.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_aton(address.c_str(), &local.sin_addr);
        socklen_t size = sizeof local;
        // On failure no thread starts and m_port stays 0. BM_UdpEcho checks for that to skip.
        if (::bind(m_fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            ::getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&local), &size) != 0)
            return;
        m_port = ntohs(local.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // serve polls with a 100 ms timeout, so it sees m_stop within about that long and the join
    // returns.
    ~UdpEcho()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    uint16_t port() const { return m_port; }

private:
    void serve()
    {
        uint8_t bytes[maint::kPacketLength];
        while (!m_stop) {
            pollfd ready{m_fd.get(), POLLIN, 0};
            // A timeout or an error goes back to test m_stop, rather than blocking in recvfrom.
            if (::poll(&ready, 1, 100) <= 0) continue;
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t got =
                ::recvfrom(m_fd.get(), bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&from), &size);
            // Only the header is sent back, unchanged, so its block number equals the one just
            // sent. Shorter datagrams get no answer.
            if (got >= ssize_t(maint::FRMHEADERLEN))
                ::sendto(m_fd.get(), bytes, maint::FRMHEADERLEN, 0, reinterpret_cast<const sockaddr*>(&from), size);
        }
    }

    kavri::UniqueFd m_fd;
    uint16_t m_port = 0;
    // Atomic because the destructor writes it on one thread while serve reads it on another.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct Setting {
    Setting() : subnet(SubnetLease::acquire()), port(PortLease::acquire(PortLease::Protocol::Udp))
    {
        // Any failed lease or temporary root leaves ready false, and BM_PackageTransfer then
        // skips.
        if (!subnet || !port || !root.valid()) return;
        device.device_type_product = OrvakElec::Kavri::PortableDevice;
        in_addr address{};
        inet_aton(subnet->address(0, 1).c_str(), &address);
        // The server is bound to the subnet's address(0, 1), the address BM_PackageTransfer sends
        // to.
        server = std::make_unique<OrvakElec::Kavri::CUdpServer>(nullptr, port->port(), nullptr, &device, address.s_addr,
                                                                true);
        // Each byte is i * 31 truncated to 8 bits. For example, i = 9 gives 279, which is stored
        // as 23.
        for (size_t i = 0; i < sizeof block; ++i) block[i] = uint8_t(i * 31);
        ready = true;
    }
    TempRoot root;
    std::unique_ptr<SubnetLease> subnet;
    std::unique_ptr<PortLease> port;
    sdk_test::StubDevice device;
    // Declared after device, so it is destroyed before the device whose address it was given.
    std::unique_ptr<OrvakElec::Kavri::CUdpServer> server;
    uint8_t block[maint::FRMDATALEN];
    bool ready = false;
};

Setting* g_setting = nullptr;

// Sends `d` and waits for the reply that acknowledges `expected`.
bool acknowledged(UdpClient& client, const std::string& address, uint16_t port, const maint::Datagram& d,
                  uint16_t expected)
{
    // Only the block number of the reply is compared. A missing reply, or one naming another
    // block, gives false.
    if (!client.sendTo(address, port, wireBytes(d))) return false;
    const auto reply = client.receive();
    return reply && maint::getBlock(maintDatagram(*reply).packet) == expected;
}

void rates(benchmark::State& state)
{
    bench::countRate(state, kBlocks);
}

void BM_UdpEcho(benchmark::State& state)
{
    Setting& s = *g_setting;
    UdpEcho echo(s.subnet ? s.subnet->address(0, 2) : "127.0.0.1");
    UdpClient client;
    if (echo.port() == 0 || !client.valid()) {
        state.SkipWithError("echo did not start");
        return;
    }
    const std::string address = s.subnet->address(0, 2);
    for (auto _ : state) {
        // Each block is a full round trip carrying the same payload, numbered 1..kBlocks like the
        // real transfer.
        for (uint16_t block = 1; block <= kBlocks; ++block) {
            const maint::Datagram d =
                maint::transferDataPacket(maint::Opcode::SoftwareArchive, block, s.block, sizeof s.block);
            if (!acknowledged(client, address, echo.port(), d, block)) {
                state.SkipWithError("echo lost a datagram");
                return;
            }
        }
    }
    rates(state);
}

void BM_PackageTransfer(benchmark::State& state)
{
    Setting& s = *g_setting;
    UdpClient client;
    if (!s.ready || !client.valid()) {
        state.SkipWithError("the server did not start");
        return;
    }
    const std::string address = s.subnet->address(0, 1);
    const uint16_t port = s.port->port();
    for (auto _ : state) {
        maint::Datagram request;
        // A header-only request. Its acknowledgement must carry block 1, and each data block b is
        // then acknowledged with b + 1, the next block expected.
        std::memcpy(request.packet.opcode, "MXSU", 4);
        std::memset(request.packet.mac, 0xFF, sizeof request.packet.mac);
        request.length = maint::FRMHEADERLEN;
        bool sent = acknowledged(client, address, port, request, 1);
        for (uint16_t block = 1; sent && block <= kBlocks; ++block)
            sent =
                acknowledged(client, address, port,
                             maint::transferDataPacket(maint::Opcode::SoftwareArchive, block, s.block, sizeof s.block),
                             uint16_t(block + 1));
        // The end packet is numbered kBlocks + 1 = 65535, and its acknowledgement carries block 0.
        sent = sent && acknowledged(client, address, port,
                                    maint::transferEndPacket(maint::Opcode::SoftwareArchive, kBlocks + 1), 0);
        if (!sent) {
            state.SkipWithError("a block was not acknowledged");
            return;
        }
        // Not an archive: the server refuses it at once, and the next request waits for that.
    }
    // Counted as kBlocks per iteration, so the rate is in blocks per second, the unit printRatio
    // is given.
    rates(state);
}

BENCHMARK(BM_UdpEcho)->UseRealTime()->Iterations(kIterations);
BENCHMARK(BM_PackageTransfer)->UseRealTime()->Iterations(kIterations);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Made once, shared by both benchmarks, and kept alive until the ratio has been printed.
    Setting made;
    g_setting = &made;
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Matches the names the library gives runs registered with Iterations(kIterations) and
    // UseRealTime().
    const std::string suffix = "/iterations:" + std::to_string(kIterations) + "/real_time";
    reporter.printRatio("package transfer / UDP echo", "BM_PackageTransfer" + suffix, "BM_UdpEcho" + suffix,
                        "blocks/s");
    g_setting = nullptr;
    benchmark::Shutdown();
    return 0;
}
