// Which chip an SPI transfer of the host reaches on the simulated board: the lines the
// programs drive decide, as on the board (profiles in sim_board/hwsim.h); and the fan-speed
// device of the bench and second-line boards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavri::sim_board {

enum class SpiTarget {
    ByChannel,      // no profile: the device of the channel the program selected
    Eeprom,         // the settings EEPROM
    FanSpeed,       // the fan-speed device
    UsbController,  // bus 1 chip select 0
    Nothing,        // nothing answers: MISO reads 0xff
    Failed,         // the state is malformed: the transfer fails
};

// The chip a transfer on "/dev/spidev<bus>.<cs>" reaches now.
SpiTarget selectedSpiTarget(int bus, int cs);

// The fan-speed device: records every transfer it receives in spi/fan_frames and clocks back
// zeros. False when the frame could not be recorded.
bool fanSpeedTransfer(const uint8_t* tx, uint8_t* rx, size_t length);

// The recorded frames, one per transfer ("00 00 7f"), and the speed code of the last 3-byte one.
std::vector<std::string> fanFrames();
std::optional<uint8_t> lastFanCode();

}  // namespace kavri::sim_board
