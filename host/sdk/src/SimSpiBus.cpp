#include "SimSpiBus.h"

#include "SimCat25640.h"

#include "sim_env/sim_env.h"

#include <cerrno>
#include <cstring>
#include <linux/spi/spidev.h>
#include <set>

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
        const int fd = m_nextDescriptor++;
        m_open.insert(fd);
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
        if (answerSpiSettingsRequest(request, argument, m_mode, m_bits, m_speed)) return 0;
        if (request != SPI_IOC_MESSAGE(1)) {
            errno = ENOTTY;
            return -1;
        }
        return transfer(*static_cast<const spi_ioc_transfer*>(argument));
    }

private:
    int transfer(const spi_ioc_transfer& message)
    {
        const auto* tx = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(message.tx_buf));
        auto* rx = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(message.rx_buf));
        const std::shared_ptr<SimSpiPeripheral> peripheral = m_bus->peripheral(m_selectedChannel());
        if (!peripheral) {
            if (rx) std::memset(rx, 0xFF, message.len);
        } else if (!peripheral->transfer(tx, rx, message.len)) {
            errno = EIO;
            return -1;
        }
        return static_cast<int>(message.len);
    }

    std::shared_ptr<SimSpiBus> m_bus;
    std::function<uint32_t()> m_selectedChannel;
    std::set<int> m_open;
    int m_nextDescriptor = kFirstDescriptor;
    uint8_t m_mode = 0;
    uint8_t m_bits = 8;
    uint32_t m_speed = 0;
};

}  // namespace

void SimSpiBus::attach(uint32_t channel, std::shared_ptr<SimSpiPeripheral> peripheral)
{
    std::lock_guard<std::mutex> guard(m_mutex);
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

}  // namespace OrvakElec::Kavri
