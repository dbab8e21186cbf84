// The host's SPI transport: one spidev port, the selected peripheral channel and full-duplex
// transfers, with the hooks through which a model's connection class routes the bus to the
// selected channel around every transfer (enableMUX / disableMUX).
//
// The handler takes no lock: users hold `mtx` across SetCommChannel and their transfers.
// On the board the port is "/dev/spidev<bus>.<cs>"; in a build without KAVRI_HARDWARE the
// same path is taken under KAVRI_ROOT and opened on the simulated bus (SimSpiBus.h), whose
// peripherals answer the transfers of the channel selected with SetCommChannel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class SpiIo;

namespace OrvakElec::Kavri {

// Makes a handler's port; `selectedChannel` answers the channel the handler has selected (a
// simulated bus routes each transfer by it).
using SpiPortMaker = std::function<std::unique_ptr<SpiIo>(std::function<uint32_t()> selectedChannel)>;

// Longest transfer in bytes.
constexpr size_t MAX_SPI_BUF_LEN = 1040;

class IDeviceConnectionHandler {
public:
    // The board's spidev port, or the simulated board bus in a build without KAVRI_HARDWARE.
    IDeviceConnectionHandler();
    // Transfers go to the given system calls (tests put a scripted port here).
    explicit IDeviceConnectionHandler(std::unique_ptr<SpiIo> io);
    // The port `makePort` makes for this handler (simSpiPortsOn in SimSpiBus.h: a simulated bus).
    explicit IDeviceConnectionHandler(const SpiPortMaker& makePort);
    IDeviceConnectionHandler(const IDeviceConnectionHandler&) = delete;
    IDeviceConnectionHandler& operator=(const IDeviceConnectionHandler&) = delete;

    // Connection classes close the port in their own destructors; one still open is closed here.
    virtual ~IDeviceConnectionHandler();
    virtual bool Initialized();
    virtual bool Connected();
    // One full-duplex transfer of `len` bytes (1..MAX_SPI_BUF_LEN) to the selected channel,
    // inside enableMUX / disableMUX; 0, or -1 (refused before any pin is touched when the port
    // is not configured or the length is out of range).
    virtual int DataTransfer(const uint8_t* tx, uint8_t* rx, size_t len);
    virtual int SetCommChannel(uint32_t& channel);
    virtual int GetCommChannel(uint32_t& channel);
    // Sets the GPIO library and the mux pins up and opens the port at mode 0, 8 bits, 3 MHz;
    // 0, or -1 with the flags left false.
    virtual int ConfigChannelSPI(uint32_t bus, uint32_t cs);
    virtual int setTrgSrc(uint8_t source);
    virtual int SetRFOutput(int state);
    virtual int setModSrc(uint32_t modulation, uint32_t state);
    // The entry of the selected channel; -1 and nothing touched outside channels 1..16.
    virtual int setTrgImp(uint32_t& value);
    virtual int getTrgImp(uint32_t& value);
    virtual void SetNumDevices(int count);
    virtual void enableMUX() = 0;
    virtual void disableMUX() = 0;
    virtual void configureMuxPins();

    // Opens "/dev/spidev<bus>.<cs>" (any non-zero number counts as 1) and applies spi_mode,
    // spi_bitsPerWord and spi_speed; a port whose settings fail is closed again. 0 or -1.
    int SpiOpenPort(uint32_t bus, uint32_t cs);
    // Closes the open port (nothing when none is open) and answers the close's result.
    int SpiClosePort();

    std::mutex mtx;
    uint32_t channelNo = 0;
    bool connected = false;
    bool initialized = false;
    uint8_t spi_mode = 0;
    uint8_t spi_bitsPerWord = 8;
    uint32_t spi_speed = 3000000;
    int* spi_cs_fd = nullptr;  // null while no port is open
    int spi_cs0_fd = 0;
    int spi_cs1_fd = 0;
    int installedChannels = 1;
    int trgImp[16] = {};

private:
    int* trgImpEntry();

    std::unique_ptr<SpiIo> m_io;
};

}  // namespace OrvakElec::Kavri
