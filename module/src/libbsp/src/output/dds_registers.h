// FPGA registers of the CW configuration word and the DDS. 32-bit words at byte addresses.
#pragma once

#include <cstdint>

namespace fpga_reg {

constexpr uint32_t CW_CONFIG = 0x02000;         // frequency plan fields, built from zero per frequency
constexpr uint32_t DDS_CLOCK_CONFIG = 0x02008;  // bits 2-8: DDS clock configuration code
constexpr uint32_t DDS_CLOCK_CODE_MASK = 0x1FC;

constexpr uint32_t DDS_FREQ_LOW = 0x03000;    // FPGA-computed path: DDS frequency in mHz, bits 0-31
constexpr uint32_t DDS_FREQ_HIGH = 0x03004;   // bits 32-43
constexpr uint32_t DDS_SCALE_LOW = 0x03008;   // floor(2^82 / clock in mHz), bits 0-31
constexpr uint32_t DDS_SCALE_HIGH = 0x0300C;  // bits 32-43
constexpr uint32_t DDS_MODULUS_B = 0x03010;
constexpr uint32_t DDS_IO_UPDATE = 0x03014;  // 1 transfers the written DDS registers
constexpr uint32_t DDS_REG_WRITE = 0x03018;  // 3 | address << 8 | data << 16
constexpr uint32_t DDS_ACCESS_MODE = 0x0301C;
constexpr uint32_t DDS_AMPLITUDE = 0x03020;
constexpr uint32_t DDS_PHASE = 0x03024;       // degrees / 360 * 65535
constexpr uint32_t DDS_REG_READ = 0x03028;    // write (address << 8), then read the word
constexpr uint32_t DDS_CLOCK_HOLD = 0x0302C;  // 1 while the DDS clock changes

constexpr uint32_t DDS_ACCESS_REGISTERS = 0;
constexpr uint32_t DDS_ACCESS_AMPLITUDE = 4;
constexpr uint32_t DDS_HIGH_WORD_MASK = 0xFFF;  // bits 32-43 of the 44-bit words

// DDS chip registers (16 bits each, written through DDS_REG_WRITE).
constexpr uint32_t DDS_DAC_CAL = 0x0F;
constexpr uint32_t DDS_FTW_LOW = 0x11;
constexpr uint32_t DDS_FTW_HIGH = 0x13;
constexpr uint32_t DDS_B_LOW = 0x15;
constexpr uint32_t DDS_B_HIGH = 0x17;
constexpr uint32_t DDS_A_LOW = 0x19;
constexpr uint32_t DDS_A_HIGH = 0x1B;
constexpr uint32_t DDS_DAC_CAL_START = 0x0105;
constexpr uint32_t DDS_DAC_CAL_END = 0x0005;

// Word of DDS_REG_WRITE for a DDS register and its data.
constexpr uint32_t ddsRegisterWrite(uint32_t addr, uint32_t data)
{
    return ((addr << 8) & 0xFFFF) | (data << 16) | 3;
}

}  // namespace fpga_reg

// DDS clocks: index 0 2.7 GHz, 1 3.0 GHz; 3.3 GHz (index 2) has no configuration code and is
// never selected.
namespace dds_clock {

constexpr uint32_t SELECTABLE = 2;
constexpr double GHZ[3] = {2.7, 3.0, 3.3};
constexpr uint32_t CONFIG_CODE[SELECTABLE] = {0x44, 0xB0};
constexpr uint32_t DEFAULT_INDEX = 1;

}  // namespace dds_clock
