// A 3 MiB signed FPGA image streamed by a tool to the launcher's modules: straight to module 1,
// then through the host's maintenance server to 1 and to 4 modules. Each run prints the MB/s
// to the acknowledgement of the end packet and the time to the last packet of the burn (the
// module's final packet straight, the relay's success packet through the host), and the
// relay's figures as a ratio of the straight run's.
#include "maint/maint.h"
#include "testsupport/fpga_image.h"
#include "testsupport/sdk_test_host.h"
#include "testsupport/simulator.h"
#include "testsupport/udp_client.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace maint = kavri::maint;
using namespace kavri::testsupport;
using Clock = std::chrono::steady_clock;

constexpr size_t kImageSize = 3 * 1024 * 1024;
constexpr int kMaxModules = 4;
constexpr std::chrono::seconds kAnswerBound{30};
constexpr std::chrono::seconds kBurnBound{120};

struct Figures {
    bool ok = false;
    double megabytesPerSecond = 0;
    double secondsToEnd = 0;
};

// Streams the image to `address` and waits for `burnPackets` more packets after the end
// acknowledgement (an init packet first, so a module restarts whatever it held).
Figures run(UdpClient& tool, const std::string& address, const std::vector<uint8_t>& image, size_t burnPackets)
{
    Figures figures;
    const auto started = Clock::now();
    const auto exchange = [&](const maint::Datagram& d) {
        return tool.sendTo(address, maint::kUdpPort, wireBytes(d)) && tool.receive(kAnswerBound).has_value();
    };
    if (!exchange(maint::transferInitPacket(maint::Opcode::FpgaImage, uint32_t(image.size())))) {
        std::fprintf(stderr, "%s: no answer to the init packet\n", address.c_str());
        return figures;
    }
    const uint32_t blocks = maint::transferBlockCount(image.size());
    for (uint32_t b = 1; b <= blocks; ++b) {
        const size_t at = (b - 1) * maint::FRMDATALEN;
        if (!exchange(maint::transferDataPacket(maint::Opcode::FpgaImage, uint16_t(b), image.data() + at,
                                                std::min(maint::FRMDATALEN, image.size() - at)))) {
            std::fprintf(stderr, "%s: no answer to block %u\n", address.c_str(), b);
            return figures;
        }
    }
    if (!exchange(maint::transferEndPacket(maint::Opcode::FpgaImage, uint16_t(blocks + 1)))) {
        std::fprintf(stderr, "%s: no answer to the end packet\n", address.c_str());
        return figures;
    }
    const double streamed = std::chrono::duration<double>(Clock::now() - started).count();
    const size_t burnt = tool.receive(burnPackets, kBurnBound).size();
    if (burnt != burnPackets) {
        std::fprintf(stderr, "%s: %zu of %zu burn packets\n", address.c_str(), burnt, burnPackets);
        return figures;
    }
    figures.ok = true;
    figures.megabytesPerSecond = double(image.size()) / 1e6 / streamed;
    figures.secondsToEnd = std::chrono::duration<double>(Clock::now() - started).count();
    return figures;
}

void print(const char* what, const Figures& f, const Figures* straight)
{
    if (!f.ok) {
        std::printf("%-28s failed\n", what);
        return;
    }
    std::printf("%-28s %7.2f MB/s to the end ack, %6.2f s to the last packet", what, f.megabytesPerSecond,
                f.secondsToEnd);
    if (straight && straight->ok)
        std::printf("  (ratio to straight: %.2f rate, %.2f time)", f.megabytesPerSecond / straight->megabytesPerSecond,
                    f.secondsToEnd / straight->secondsToEnd);
    std::printf("\n");
}

// Through a host that serves `modules` modules; a completed relay ends its server, so each
// run has a host of its own.
Figures throughHost(const Simulator& sim, int modules, const std::vector<uint8_t>& image)
{
    SdkTestHost host(sim.subnet());
    if (!host.valid() || !host.modules(modules).start()) {
        std::fprintf(stderr, "the host did not start: %s\n", host.errorText().c_str());
        return {};
    }
    UdpClient tool(sim.toolAddress());
    const size_t burnPackets = size_t(modules) * (maint::kBurnSteps + 1) + 1;
    const Figures figures = run(tool, host.address(), image, burnPackets);
    if (!figures.ok) {
        // What the relay says about the run.
        const std::string log = host.root().syslogText();
        for (size_t at = log.find("[CUdpServer]"); at != std::string::npos; at = log.find("[CUdpServer]", at + 1))
            if (log.compare(at, 20, "[CUdpServer]::WaitFo") != 0)
                std::fprintf(stderr, "  %s\n", log.substr(at, log.find('\n', at) - at).c_str());
    }
    host.stop();
    return figures;
}

}  // namespace

int main()
{
    Simulator sim;
    if (!sim.valid() || !sim.start({"--modules", std::to_string(kMaxModules), "--no-host"}) ||
        !sim.waitUntilRunning(kMaxModules)) {
        std::fprintf(stderr, "the launcher did not start its modules\n");
        return 1;
    }
    const std::vector<uint8_t> image = signFpgaImage(rawFpgaImage(kImageSize - maint::kSignHeaderLength));
    UdpClient tool(sim.toolAddress());
    // Straight: up to the module's final packet (its repeat after the restart is not waited for).
    const Figures straight = run(tool, sim.address(1), image, maint::kBurnSteps + 1);
    const Figures one = throughHost(sim, 1, image);
    const Figures four = throughHost(sim, kMaxModules, image);
    std::printf("3 MiB signed FPGA image\n");
    print("straight to one module", straight, nullptr);
    print("through the host, 1 module", one, &straight);
    print("through the host, 4 modules", four, &straight);
    sim.stopWith(SIGTERM);
    return straight.ok && one.ok && four.ok ? 0 : 1;
}
