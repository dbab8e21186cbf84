// The SPI multiplexer of the bench board, which the second line's board has too: the host's
// one chip select (pin 11, active low) reaches the device whose address the pins 6, 21, 7
// (bits 2, 1, 0) carry: 5 the settings EEPROM, 4 the fan-speed device, 7 every other channel.
// Both boards' connection handlers drive it through these functions from their mux hooks.
#pragma once

#include <cstdint>

namespace OrvakElec::Kavri::spi_mux {

// WiringPi pin numbers.
constexpr int MUXA0TPIN = 7;
constexpr int MUXA1TPIN = 21;
constexpr int MUXA2TPIN = 6;
constexpr int SPI_CS_SPI0 = 11;

// The channels with a device of their own behind the multiplexer.
constexpr uint32_t kEepromChannel = 5;
constexpr uint32_t kFanSpeedChannel = 4;

// The address pins to outputs, each driven low (7, 21, 6); the enable is left alone.
void configureMuxPins();
// The channel's address on the pins (7, 21, 6), then the enable low and 10 us for the lines
// to settle before the transfer.
void enableMUX(uint32_t channel);
// The enable high; the address pins keep their levels.
void disableMUX();

}  // namespace OrvakElec::Kavri::spi_mux
