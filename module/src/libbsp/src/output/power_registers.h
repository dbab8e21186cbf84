// FPGA registers and words of the power path: the RF path switches, the step attenuators and
// the VHF level DACs. 32-bit words at byte addresses. The RF path register itself is
// fpga_reg::RF_PATH (core_registers.h), the CW word fpga_reg::CW_CONFIG (dds_registers.h).
#pragma once

#include "output/converter_registers.h"

#include <cstdint>

namespace fpga_reg {

constexpr uint32_t VHF_ATTENUATORS = DPP_SETUP;  // the DPP block's word carries both VHF attenuators
constexpr uint32_t VHF_DAC_SELECT = 0x06000;     // 1 first DAC, 2 second DAC
constexpr uint32_t VHF_DAC_VALUE = 0x06004;
constexpr uint32_t DSA_SELECT = 0x0F000;  // 0 LF, 1 MF, 2 HF
constexpr uint32_t DSA_VALUE = 0x0F004;   // attenuation in 0.25 dB steps

// RF path word: fields of the four bands' pages, the VHF doubler, amplifier enables.
constexpr uint32_t RF_PATH_BASE = 0x48;
constexpr uint32_t RF_PATH_LF_MASK = 0x7F;           // bits 0-6
constexpr uint32_t RF_PATH_MF_MASK = 0x1F80;         // bits 7-12
constexpr uint32_t RF_PATH_HF_MASK = 0x3E000;        // bits 13-17
constexpr uint32_t RF_PATH_DOUBLER_MASK = 0x1C0000;  // bits 18-20
constexpr uint32_t RF_PATH_DOUBLER_ON = 0xC0000;
constexpr uint32_t RF_PATH_VHF_MASK = 0x3E00000;  // bits 21-25
// The amplifier enables of every band (LF 0x48, MF 0x1400, HF 0x28000, VHF 0x2800000).
constexpr uint32_t RF_PATH_AMPLIFIERS = 0x2829448;
// Output off: these switches open (bits 0, 7, 18, 19), these close (bits 13, 21).
constexpr uint32_t RF_PATH_OFF_CLEAR = 0xC0081;
constexpr uint32_t RF_PATH_OFF_SET = 0x202000;

constexpr uint32_t CW_TOP_LEVEL_BAND_MASK = 0xF;  // the CW word's band field

// VHF attenuator word: first code in bits 0-9, second in bits 14-23, with fixed bits 10, 24, 28.
constexpr uint32_t VHF_ATTENUATORS_FIXED = 0x11000400;
constexpr int32_t VHF_DPP_OFFSET = 205;
constexpr uint32_t VHF_DPP_CODE_MASK = 0x3FF;
constexpr unsigned VHF_DPP_SECOND_SHIFT = 14;

}  // namespace fpga_reg
