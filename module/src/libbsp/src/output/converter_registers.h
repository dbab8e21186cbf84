// FPGA registers of the converters, the delay line, the DPP block and the temperature sensor,
// and the clock expander's lines. 32-bit words at byte addresses.
#pragma once

#include <cstdint>

namespace fpga_reg {

constexpr uint32_t MOD_CLOCK_SOURCE = 0x08004;
constexpr uint32_t ADC_CONTROL = 0x08008;
constexpr uint32_t DAC5405_SELECT = 0x09000;  // 0 channel A, other values channel B
constexpr uint32_t DAC5405_DATA = 0x09004;
constexpr uint32_t DAC5405_READ = 0x09008;
constexpr uint32_t DAC5405_READBACK0 = 0x0900C;
constexpr uint32_t DAC5405_READBACK1 = 0x09010;
constexpr uint32_t DELAY_LINE = 0x0A000;
constexpr uint32_t DPP_SETUP = 0x0B000;
constexpr uint32_t TEMPERATURE_REQUEST = 0x0C000;
constexpr uint32_t TEMPERATURE = 0x0C004;  // unsigned, 5 fraction bits, degrees Celsius

constexpr uint32_t ADC_RESET_WORD = 0x80;
constexpr uint32_t ADC_RUN_WORD = 0x2D6;
constexpr uint32_t DPP_START_WORD = 0x1700DC03;

}  // namespace fpga_reg

// Lines of the IO expanders used here.
namespace expander_line {

constexpr uint8_t RF_BAND_SELECT = 0x06;    // RF expander output bits 1-2
constexpr uint8_t RF_DAC5405_LINES = 0x60;  // RF expander output bits 5-6, revision B boards
constexpr uint8_t RF_DAC5405_CHANNEL_A = 0x40;
constexpr uint8_t RF_DAC5405_CHANNEL_B = 0x60;
constexpr uint8_t CLOCK_REFERENCE_IN = 0x30;   // clock expander input bits 4-5: both set = internal
constexpr uint8_t CLOCK_REFERENCE_OUT = 0x02;  // clock expander output bit 1: set = 10 MHz
constexpr uint8_t CLOCK_SYSTEM_SOURCE = 0x0C;  // clock expander output bits 2-3
constexpr uint8_t CLOCK_SYSTEM_INTERNAL = 0x08;
constexpr uint8_t CLOCK_SYSTEM_EXTERNAL = 0x04;
constexpr uint8_t DDS_RESET = 1;  // DDS expander output

}  // namespace expander_line
