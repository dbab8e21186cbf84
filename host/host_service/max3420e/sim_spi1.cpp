/*
 * Simulates SPI bus 1 behind the SpiIo interface. open checks the path, then hands out descriptors
 * counting up from kFirstDescriptor, and gives a port on chip select 0 the USB controller model.
 * ioctl first offers the request to answerSpiSettingsRequest, which reads or writes the mode, bits
 * and speed fields shared by every open port; otherwise it accepts only message requests. message
 * groups the segments into frames, runs each frame through the model when the board's lines select
 * the USB controller, and copies the answer bytes back into each segment's receive buffer.
 */
#include "sim_spi1.h"

#include "spi1_port.h"

#include "sim_board/max3420e_model.h"
#include "sim_board/spi_lines.h"

#include <linux/spi/spidev.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace max3420e {

namespace {

using kavri::sim_board::Max3420eModel;
using kavri::sim_board::SpiTarget;

// Descriptors of the simulated port are numbers of its own, never real descriptors.
constexpr int kFirstDescriptor = 1100;

class SimSpi1Io final : public SpiIo {
public:
    int open(const char* path, int) override
    {
        // A null path becomes empty and so fails the check below with ENOENT.
        const std::string text = path ? path : "";
        const size_t dot = text.rfind('.');
        // Only a '1' before the last dot and exactly one character after it pass: "/dev/spidev1.0"
        // (dot at index 12, size 14) opens chip select 0, while "/dev/spidev1.10" and
        // "/dev/spidev2.0" fail.
        if (dot == std::string::npos || dot == 0 || dot + 2 != text.size() || text[dot - 1] != '1') {
            errno = ENOENT;
            return -1;
        }
        Port port;
        port.cs = text[dot + 1] - '0';
        // Other chip selects open without a model, so their frames read back 0xFF.
        if (port.cs == 0) port.chip = kavri::sim_board::attachUsbController();
        // Descriptors only grow; a closed number is not handed out again.
        const int fd = m_nextDescriptor++;
        m_open[fd] = std::move(port);
        return fd;
    }

    int close(int fd) override
    {
        // An unknown or already closed descriptor erases nothing and gets EBADF.
        if (m_open.erase(fd) == 0) {
            errno = EBADF;
            return -1;
        }
        return 0;
    }

    int ioctl(int fd, unsigned long request, void* argument) override
    {
        const auto port = m_open.find(fd);
        if (port == m_open.end()) {
            errno = EBADF;
            return -1;
        }
        if (answerSpiSettingsRequest(request, argument, m_mode, m_bits, m_speed)) return 0;
        // Only SPI_IOC_MESSAGE(n) requests pass: spidev's type, number 0, write direction, and a
        // size that is a nonzero whole number of transfer records.
        if (_IOC_TYPE(request) != SPI_IOC_MAGIC || _IOC_NR(request) != 0 || _IOC_DIR(request) != _IOC_WRITE ||
            _IOC_SIZE(request) == 0 || _IOC_SIZE(request) % sizeof(spi_ioc_transfer) != 0) {
            errno = ENOTTY;
            return -1;
        }
        // SPI_IOC_MESSAGE(3), for example, encodes three records' worth of size, so count is 3.
        const size_t count = _IOC_SIZE(request) / sizeof(spi_ioc_transfer);
        return message(port->second, static_cast<const spi_ioc_transfer*>(argument), count);
    }

private:
    struct Port {
        int cs = 0;
        std::shared_ptr<Max3420eModel> chip;
    };

    // The segments go out frame by frame; the answer bytes go back where each segment wants them.
    int message(const Port& port, const spi_ioc_transfer* segments, size_t count)
    {
        // The lines are read on every message, so a change of the selected chip applies from the
        // next message; on Failed, no receive buffer is written.
        const SpiTarget target = kavri::sim_board::selectedSpiTarget(1, port.cs);
        if (target == SpiTarget::Failed) {
            errno = EIO;
            return -1;
        }
        const bool chip = target == SpiTarget::UsbController && port.chip;
        int total = 0;
        std::vector<uint8_t> tx;
        std::vector<const spi_ioc_transfer*> frame;
        for (size_t i = 0; i < count; ++i) {
            const spi_ioc_transfer& segment = segments[i];
            const auto* out = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(segment.tx_buf));
            // A segment without a transmit buffer sends zeros.
            for (uint32_t b = 0; b < segment.len; ++b) tx.push_back(out ? out[b] : 0);
            frame.push_back(&segment);
            total += static_cast<int>(segment.len);
            // Segments of 2 and 3 bytes without cs_change, for example, go out as one 5-byte
            // frame; the last segment always ends a frame.
            if (!segment.cs_change && i + 1 < count) continue;
            // Filled with 0xFF first, so a frame that no model answers reads 0xFF.
            std::vector<uint8_t> rx(tx.size(), 0xFF);
            if (chip) port.chip->transfer(tx.data(), rx.data(), tx.size());
            size_t offset = 0;
            // Answers are handed out in segment order: in the 2-plus-3 example, the first segment
            // gets bytes 0 and 1 and the second gets bytes 2 to 4.
            for (const spi_ioc_transfer* part : frame) {
                auto* in = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(part->rx_buf));
                if (in) std::memcpy(in, rx.data() + offset, part->len);
                offset += part->len;
            }
            tx.clear();
            frame.clear();
        }
        // The sum of all segment lengths, even for frames no chip answered.
        return total;
    }

    std::map<int, Port> m_open;
    int m_nextDescriptor = kFirstDescriptor;
    uint8_t m_mode = 0;
    uint8_t m_bits = 8;
    uint32_t m_speed = 0;
};

}  // namespace

std::unique_ptr<SpiIo> makeSimSpi1Io()
{
    return std::make_unique<SimSpi1Io>();
}

std::unique_ptr<SpiIo> makeSpi1Io()
{
    // Every build that links this file gets the simulated bus as bus 1.
    return makeSimSpi1Io();
}

}  // namespace max3420e
