// The simulated I2C bus behind wiringPiI2C.h in builds without KAVRI_HARDWARE: chips sit on
// it by 7-bit address. Until a test changes it, it carries the board's models
// (sim_board::boardI2cDevices()), made at the first I2C call. A transfer to an address
// without a chip fails with ENXIO, as an unanswered one does; a descriptor the bus did not
// give fails with EBADF. Descriptors are real ones (an eventfd each), so closing one never
// closes anything else.
#pragma once

#include "sim_board/i2c_device.h"

#include <memory>

namespace kavri::wiringpi_sim {

// Puts device at address (null takes the chip there off the bus); answers the chip that
// was there.
std::shared_ptr<sim_board::I2cDevice> attachI2cDevice(uint8_t address, std::shared_ptr<sim_board::I2cDevice> device);

// Puts the board's models on the bus anew, made under the KAVRI_ROOT set now.
void resetI2cBus();

// Brings the host pins wired to the chips' interrupt lines up to date (after a change from
// outside, such as a key pressed through the keypad chip's control file).
void followChipLines();

}  // namespace kavri::wiringpi_sim
