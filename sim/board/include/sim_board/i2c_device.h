// A chip on the host's simulated I2C bus, as the bus hands it register transfers, and the
// chips the board carries.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace kavri::sim_board {

class I2cDevice {
public:
    virtual ~I2cDevice() = default;
    // One byte-data read: the register's byte (0..255), or a negative result when the
    // transfer fails.
    virtual int readRegister(uint8_t reg) = 0;
    // One byte-data write: 0, or a negative result when the transfer fails.
    virtual int writeRegister(uint8_t reg, uint8_t value) = 0;
    // One SMBus word transfer, low byte first: by default the bytes of reg and reg + 1 (as a
    // chip with 8-bit registers that steps its register pointer answers); the word read
    // (0..65535), 0 for a write, or a negative result when the transfer fails.
    virtual int readWord(uint8_t reg);
    virtual int writeWord(uint8_t reg, uint16_t value);
};

// The models on the board's bus by 7-bit address, made now: a model that keeps state under
// $KAVRI_ROOT/var/lib/kavri-sim/i2c/<address in hex>/ takes the KAVRI_ROOT set at this call
// (without one it runs in memory only). Which chips: those of the board profile
// (sim_board/board_state.h); without a profile the TCA8418 keypad chip at 0x34 alone.
std::map<uint8_t, std::shared_ptr<I2cDevice>> boardI2cDevices();

// Makes the host pin that the profile wires to the keypad chip's INT follow it (low while
// asserted); a new assertion while the pin is low already (the chip let go and took the line
// again) shows as a high and a low, so the edge is not lost. Nothing for other chips or on a
// board without that line.
void followKeypadLine(I2cDevice& device);

}  // namespace kavri::sim_board
