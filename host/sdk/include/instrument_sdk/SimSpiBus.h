// The host's SPI bus in simulation (builds without KAVRI_HARDWARE): the connection handler
// opens a simulated spidev port. With a board profile (sim_board/hwsim.h) each transfer goes
// to the chip the board's lines select at that moment (sim_board/spi_lines.h): the CAT25640
// of channel 5 as the EEPROM, the board's fan-speed device, or nothing. Without a profile it
// goes to the peripheral model attached to the channel the handler has selected. Where nothing
// answers, MISO reads 0xFF, as an idle bus line does.
#pragma once

#include "instrument_sdk/IDeviceConnectionHandler.h"
#include "spi_drv.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace OrvakElec::Kavri {

// A device on the simulated bus. transfer answers false for a transfer that fails as a
// kernel transfer would; `tx` or `rx` may be null (zeros are sent, the answer is dropped).
class SimSpiPeripheral {
public:
    virtual ~SimSpiPeripheral() = default;
    virtual bool transfer(const uint8_t* tx, uint8_t* rx, size_t length) = 0;
};

class SimSpiBus final {
public:
    // The channel the settings EEPROM is reached on.
    static constexpr uint32_t kEepromChannel = 5;

    void attach(uint32_t channel, std::shared_ptr<SimSpiPeripheral> peripheral);
    // Null when nothing is attached to the channel.
    std::shared_ptr<SimSpiPeripheral> peripheral(uint32_t channel) const;

private:
    mutable std::mutex m_mutex;
    std::map<uint32_t, std::shared_ptr<SimSpiPeripheral>> m_peripherals;
};

// The board's bus: the CAT25640 on channel 5, its contents kept in
// $KAVRI_ROOT/var/lib/kavri-sim/spi/cat25640.bin so settings survive a restart.
std::shared_ptr<SimSpiBus> makeBoardSpiBus();

// A spidev port on the simulated bus. open accepts any non-empty path (an empty one is a
// built-in path without KAVRI_ROOT); mode, word size and clock are stored and read back; a
// one-transfer message goes to the peripheral of `selectedChannel()`. KAVRI_SIM_FAIL "spi:open"
// makes open fail (errno the entry's code, ENOENT by default), as a board without the port.
std::unique_ptr<SpiIo> makeSimSpiIo(std::shared_ptr<SimSpiBus> bus, std::function<uint32_t()> selectedChannel);

// Ports on `bus` for connection handlers (makeSimSpiIo for each).
SpiPortMaker simSpiPortsOn(std::shared_ptr<SimSpiBus> bus);

}  // namespace OrvakElec::Kavri
