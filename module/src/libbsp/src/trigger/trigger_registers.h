// FPGA registers of the trigger unit. 32-bit words at byte addresses.
#pragma once

#include <cstdint>

namespace fpga_reg {

constexpr uint32_t RUN_MODE_TRIGGER = 0x00000;  // bits 0-1 run mode, 2-3 source - 1, 4 edge, 5 advance
constexpr uint32_t SW_TRIGGER = 0x00004;        // writing 1 fires one bus trigger

constexpr uint32_t TRIGGER_SOURCE_MASK = 0xC;
constexpr uint32_t TRIGGER_SOURCE_SHIFT = 2;

// Trigger source (1 to 4; 2 is the bus) of a run mode and trigger word.
constexpr int triggerSource(uint32_t runModeWord)
{
    return static_cast<int>((runModeWord & TRIGGER_SOURCE_MASK) >> TRIGGER_SOURCE_SHIFT) + 1;
}

}  // namespace fpga_reg
