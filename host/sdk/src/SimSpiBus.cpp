/*
 * Stands in for the board's spidev ports: a SimSpiIo answers open, close and ioctl with descriptor
 * numbers of its own and routes each single-message transfer to a peripheral on a shared
 * SimSpiBus. The target comes from the simulated board's chip-select wiring, or from the
 * selected-channel callback when that wiring says ByChannel. makeBoardSpiBus attaches a simulated
 * CAT25640 on the EEPROM channel, backed by an image file when a path is available.
 */
#include "instrument_sdk/SimSpiBus.h"

#include "BoardSpiPort.h"
#include "instrument_sdk/SimCat25640.h"

#include "sim_board/spi_lines.h"
#include "sim_env/sim_env.h"
#include "sim_env/sim_fail.h"

#include <cerrno>
#include <cstring>
#include <linux/spi/spidev.h>
#include <map>
#include <string>

namespace OrvakElec::Kavri {

namespace {

// Where the simulated chip keeps its contents between runs.
constexpr const char* kEepromImage = "/var/lib/kavri-sim/spi/cat25640.bin";

// Descriptors of the simulated port are numbers of its own, never real descriptors.
constexpr int kFirstDescriptor = 1000;

class SimSpiIo final : public SpiIo {
public:
    SimSpiIo(std::shared_ptr<SimSpiBus> bus, std::function<uint32_t()> selectedChannel)
        : m_bus(std::move(bus)), m_selectedChannel(std::move(selectedChannel))
    {}

    int open(const char* path, int) override
    {
        if (!path || !*path) {
            errno = ENOENT;
            return -1;
        }
        if (const kavri::SimFailure failure = kavri::simFailure("spi", "open")) {
            errno = failure.codeOr(ENOENT);
            return -1;
        }
        // Descriptors count up from kFirstDescriptor and are never reused; close only forgets
        // them.
        const int fd = m_nextDescriptor++;
        m_open[fd] = portOf(path);
        return fd;
    }

    int close(int fd) override
    {
        if (m_open.erase(fd) == 0) {
            errno = EBADF;
            return -1;
        }
        return 0;
    }

    int ioctl(int fd, unsigned long request, void* argument) override
    {
        if (m_open.count(fd) == 0) {
            errno = EBADF;
            return -1;
        }
        // Mode, word-size and speed requests are answered from the three fields below; anything
        // other than a single-transfer message then fails with ENOTTY.
        if (answerSpiSettingsRequest(request, argument, m_mode, m_bits, m_speed)) return 0;
        if (request != SPI_IOC_MESSAGE(1)) {
            errno = ENOTTY;
            return -1;
        }
        return transfer(m_open[fd], *static_cast<const spi_ioc_transfer*>(argument));
    }

private:
    struct Port {
        int bus = 0;
        int cs = 0;
    };

    // "/dev/spidev<bus>.<cs>" under any root.
    static Port portOf(const std::string& path)
    {
        // "/dev/spidev0.1" gives bus 0 and cs 1; only one character each side of the last dot is
        // read, and a path without such a dot gives 0 and 0.
        Port port;
        const size_t dot = path.rfind('.');
        if (dot != std::string::npos && dot > 0 && dot + 1 < path.size()) {
            port.bus = path[dot - 1] - '0';
            port.cs = path[dot + 1] - '0';
        }
        return port;
    }

    // With a board profile the lines the program drives pick the chip; without one the channel.
    std::shared_ptr<SimSpiPeripheral> selected(const Port& port, bool& fanSpeed, bool& failed)
    {
        switch (kavri::sim_board::selectedSpiTarget(port.bus, port.cs)) {
        case kavri::sim_board::SpiTarget::ByChannel:
            return m_bus->peripheral(m_selectedChannel());
        case kavri::sim_board::SpiTarget::Eeprom:
            return m_bus->peripheral(SimSpiBus::kEepromChannel);
        case kavri::sim_board::SpiTarget::FanSpeed:
            fanSpeed = true;
            return nullptr;
        case kavri::sim_board::SpiTarget::Failed:
            failed = true;
            return nullptr;
        default:
            return nullptr;
        }
    }

    int transfer(const Port& port, const spi_ioc_transfer& message)
    {
        const auto* tx = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(message.tx_buf));
        auto* rx = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(message.rx_buf));
        bool fanSpeed = false;
        bool failed = false;
        const std::shared_ptr<SimSpiPeripheral> peripheral = selected(port, fanSpeed, failed);
        // A failed target or a failed fan-speed exchange gives EIO; a fan-speed exchange that
        // works returns the length without any peripheral.
        if (failed || (fanSpeed && !kavri::sim_board::fanSpeedTransfer(tx, rx, message.len))) {
            errno = EIO;
            return -1;
        }
        if (fanSpeed) return static_cast<int>(message.len);
        if (!peripheral) {
            // No peripheral on the chosen channel reads as an undriven line, all 0xFF, and still
            // succeeds.
            if (rx) std::memset(rx, 0xFF, message.len);
        } else if (!peripheral->transfer(tx, rx, message.len)) {
            errno = EIO;
            return -1;
        }
        return static_cast<int>(message.len);
    }

    std::shared_ptr<SimSpiBus> m_bus;
    std::function<uint32_t()> m_selectedChannel;
    // Open descriptors mapped to the bus and chip select parsed from their paths.
    std::map<int, Port> m_open;
    int m_nextDescriptor = kFirstDescriptor;
    // Held for the settings requests only; transfer does not read them.
    uint8_t m_mode = 0;
    uint8_t m_bits = 8;
    uint32_t m_speed = 0;
};

}  // namespace

void SimSpiBus::attach(uint32_t channel, std::shared_ptr<SimSpiPeripheral> peripheral)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // A later attach on the same channel replaces the earlier peripheral.
    m_peripherals[channel] = std::move(peripheral);
}

std::shared_ptr<SimSpiPeripheral> SimSpiBus::peripheral(uint32_t channel) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_peripherals.find(channel);
    return found == m_peripherals.end() ? nullptr : found->second;
}

std::shared_ptr<SimSpiBus> makeBoardSpiBus()
{
    auto bus = std::make_shared<SimSpiBus>();
    const std::string image = kavri::builtinPath(kEepromImage);
    bus->attach(SimSpiBus::kEepromChannel,
                image.empty() ? std::make_shared<SimCat25640>() : std::make_shared<SimCat25640>(image));
    return bus;
}

std::unique_ptr<SpiIo> makeSimSpiIo(std::shared_ptr<SimSpiBus> bus, std::function<uint32_t()> selectedChannel)
{
    return std::make_unique<SimSpiIo>(std::move(bus), std::move(selectedChannel));
}

SpiPortMaker simSpiPortsOn(std::shared_ptr<SimSpiBus> bus)
{
    // Every port made by the returned maker shares this one bus and so the same simulated chip.
    return [bus](std::function<uint32_t()> selectedChannel) { return makeSimSpiIo(bus, std::move(selectedChannel)); };
}

std::unique_ptr<SpiIo> makeBoardSpiIo(std::function<uint32_t()> selectedChannel)
{
    // Every call builds a new bus with its own chip object; two such ports share contents only
    // through the image file.
    return makeSimSpiIo(makeBoardSpiBus(), std::move(selectedChannel));
}

}  // namespace OrvakElec::Kavri
