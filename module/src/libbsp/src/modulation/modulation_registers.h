// FPGA registers of the AM, FM and PM modulators and the conversions of their settings into
// register words. 32-bit words at byte addresses. The modulation clock-source register is
// fpga_reg::MOD_CLOCK_SOURCE (output/converter_registers.h).
#pragma once

#include <cstdint>

namespace fpga_reg {

constexpr uint32_t FM_CONTROL = 0x0D000;
constexpr uint32_t FM_RATE = 0x0D004;
constexpr uint32_t FM_DEVIATION = 0x0D008;
constexpr uint32_t AM_CONTROL = 0x0E000;
constexpr uint32_t AM_RATE = 0x0E004;
constexpr uint32_t AM_DEPTH = 0x0E008;
constexpr uint32_t AM_BAND = 0x0E010;  // the carrier's band, -1 without one
constexpr uint32_t PM_CONTROL = 0x13000;
constexpr uint32_t PM_RATE = 0x13004;
constexpr uint32_t PM_DEVIATION = 0x13008;

// Bits of the three control registers.
constexpr uint32_t MOD_ENABLE_BIT = 0;
constexpr uint32_t MOD_EXTERNAL_BIT = 1;
// Bit of MOD_CLOCK_SOURCE that follows the external AM and FM sources.
constexpr uint32_t MOD_CLOCK_EXTERNAL_BIT = 1;

}  // namespace fpga_reg

namespace bsp {

// Phase increment of the 125 MHz accumulator of an internal source.
uint32_t modulationRateWord(double hz);
// AM depth code; full scale is 16777215 for 100 percent.
uint32_t amDepthWord(float percent);
// FM deviation referred to the DDS output; divider is the output over the DDS frequency.
uint32_t fmDeviationWord(double hz, double divider);
// PM deviation code; 18000 degrees span 32767.
uint32_t pmDeviationWord(double degrees);

}  // namespace bsp
