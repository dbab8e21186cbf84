/*
 * Owns one spidev port reached through an SpiIo object, which comes from the board port maker or
 * is supplied directly. ConfigChannelSPI must succeed before DataTransfer, which needs the
 * initialized and connected flags and an open descriptor; SpiClosePort clears all three. spi_cs_fd
 * points at one of two descriptor slots, so a null pointer means no port is open. The selected
 * channel number is plain state that callers set; trgImpEntry uses it to pick an entry of the
 * per-channel trgImp table.
 */
#include "instrument_sdk/IDeviceConnectionHandler.h"

#include "BoardSpiPort.h"
#include "instrument_sdk/KavriDebug.h"

#include "sim_env/sim_env.h"
#include "spi_drv.h"
#include "wiringPi.h"

#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <string>
#include <syslog.h>

namespace OrvakElec::Kavri {

namespace {

constexpr uint8_t kSpiMode = 0;
constexpr uint8_t kBitsPerWord = 8;
constexpr uint32_t kSpeedHz = 3000000;
// This is the number of trgImp entries, one for each channel from 1 to this count.
constexpr uint32_t kTrgImpChannels = sizeof(IDeviceConnectionHandler::trgImp) / sizeof(int);

}  // namespace

IDeviceConnectionHandler::IDeviceConnectionHandler() : IDeviceConnectionHandler(makeBoardSpiIo) {}

IDeviceConnectionHandler::IDeviceConnectionHandler(std::unique_ptr<SpiIo> io) : m_io(std::move(io)) {}

// The port maker receives a callback that reads channelNo each time it is called, so the port sees
// later channel changes.
IDeviceConnectionHandler::IDeviceConnectionHandler(const SpiPortMaker& makePort)
    : m_io(makePort([this] { return channelNo; }))
{}

IDeviceConnectionHandler::~IDeviceConnectionHandler()
{
    // The descriptor is closed only when a port was opened.
    if (spi_cs_fd && m_io) m_io->close(*spi_cs_fd);
}

bool IDeviceConnectionHandler::Initialized()
{
    return initialized;
}

bool IDeviceConnectionHandler::Connected()
{
    return connected;
}

int IDeviceConnectionHandler::DataTransfer(const uint8_t* tx, uint8_t* rx, size_t len)
{
    if (!connected || !initialized || !spi_cs_fd || len == 0 || len > MAX_SPI_BUF_LEN) return -1;
    // The MUX is enabled before the ioctl and disabled after it, whatever the ioctl returns.
    enableMUX();
    spi_ioc_transfer transfer{};
    transfer.tx_buf = reinterpret_cast<uintptr_t>(tx);
    transfer.rx_buf = reinterpret_cast<uintptr_t>(rx);
    transfer.len = static_cast<uint32_t>(len);
    transfer.delay_usecs = 0;
    transfer.speed_hz = spi_speed;
    transfer.bits_per_word = spi_bitsPerWord;
    transfer.cs_change = 0;
    // One message of one transfer: chip select stays asserted for the whole length.
    const int result = m_io->ioctl(*spi_cs_fd, SPI_IOC_MESSAGE(1), &transfer);
    disableMUX();
    if (result < 0) {
        kavri::syslogMirror(LOG_INFO, "sendDataBySPI - error : %d", result);
        return -1;
    }
    return 0;
}

int IDeviceConnectionHandler::SetCommChannel(uint32_t& channel)
{
    channelNo = channel;
    return 0;
}

int IDeviceConnectionHandler::GetCommChannel(uint32_t& channel)
{
    channel = channelNo;
    return 0;
}

int IDeviceConnectionHandler::ConfigChannelSPI(uint32_t bus, uint32_t cs)
{
    // Mode 0, 8-bit words and 3 MHz are set before SpiOpenPort, because applySpiSettings reads
    // these members when the port opens.
    wiringPiSetup();
    configureMuxPins();
    spi_mode = kSpiMode;
    spi_bitsPerWord = kBitsPerWord;
    spi_speed = kSpeedHz;
    if (SpiOpenPort(bus, cs) != 0) return -1;
    initialized = true;
    connected = true;
    return 0;
}

int IDeviceConnectionHandler::setTrgSrc(uint8_t)
{
    return 0;
}

int IDeviceConnectionHandler::SetRFOutput(int)
{
    return 0;
}

int IDeviceConnectionHandler::setModSrc(uint32_t, uint32_t)
{
    return 0;
}

int* IDeviceConnectionHandler::trgImpEntry()
{
    // Channel 0 (none selected) would index before the table.
    if (channelNo < 1 || channelNo > kTrgImpChannels) return nullptr;
    // Example: channel 1 uses trgImp[0], and the last valid channel uses the last entry.
    return &trgImp[channelNo - 1];
}

int IDeviceConnectionHandler::setTrgImp(uint32_t& value)
{
    int* entry = trgImpEntry();
    if (!entry) return -1;
    *entry = static_cast<int>(value);
    return 0;
}

int IDeviceConnectionHandler::getTrgImp(uint32_t& value)
{
    const int* entry = trgImpEntry();
    if (!entry) return -1;
    value = static_cast<uint32_t>(*entry);
    return 0;
}

void IDeviceConnectionHandler::SetNumDevices(int count)
{
    installedChannels = count;
}

void IDeviceConnectionHandler::configureMuxPins() {}

int IDeviceConnectionHandler::SpiOpenPort(uint32_t bus, uint32_t cs)
{
    if (!m_io) return -1;
    // A second configuration replaces the port instead of leaking it.
    if (spi_cs_fd) SpiClosePort();
    // Bus and chip select each reduce to 0 or 1 in the path. Example: bus 2 with cs 3 gives
    // "/dev/spidev1.1", which builtinPath then maps.
    int& slot = bus == 0 ? spi_cs1_fd : spi_cs0_fd;
    const std::string device = "/dev/spidev" + std::to_string(bus != 0) + "." + std::to_string(cs != 0);
    const std::string path = kavri::builtinPath(device);
    slot = m_io->open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (slot < 0) return -1;
    // If the settings fail, the port is closed and its slot reset to -1, so spi_cs_fd stays null
    // and the handler stays unopened.
    if (!applySpiSettings(*m_io, slot, spi_mode, spi_bitsPerWord, spi_speed)) {
        m_io->close(slot);
        slot = -1;
        return -1;
    }
    spi_cs_fd = &slot;
    return 0;
}

int IDeviceConnectionHandler::SpiClosePort()
{
    if (!spi_cs_fd) return 0;
    // State is cleared even when close fails; the close result is returned, and a negative one is
    // also logged.
    const int result = m_io->close(*spi_cs_fd);
    *spi_cs_fd = -1;
    spi_cs_fd = nullptr;
    connected = false;
    initialized = false;
    if (result < 0) KavriDebug::Log("Error - Could not close SPI device", true);
    return result;
}

}  // namespace OrvakElec::Kavri
