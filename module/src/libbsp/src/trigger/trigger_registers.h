// FPGA registers of the trigger unit. 32-bit words at byte addresses.
#pragma once

#include <cstdint>

namespace fpga_reg {

constexpr uint32_t RUN_MODE_TRIGGER = 0x00000;    // bits 0-1 run mode, 2-3 source - 1, 4 edge, 5 advance
constexpr uint32_t SW_TRIGGER = 0x00004;          // writing 1 fires one bus trigger
constexpr uint32_t TRIGGER_COUNT = 0x00008;       // triggers per run
constexpr uint32_t TRIGGER_DELAY_LOW = 0x00018;   // delay in ticks, bits 0-31
constexpr uint32_t TRIGGER_DELAY_HIGH = 0x0001C;  // bits 32-63
constexpr uint32_t TRIGGER_TIMER_LOW = 0x00020;   // timer period in ticks, bits 0-31
constexpr uint32_t TRIGGER_TIMER_HIGH = 0x00024;  // bits 32-63

// Run mode field: continuous and gated share it, so one switched on ends the other.
constexpr uint32_t RUN_MODE_MASK = 0x3;
constexpr uint32_t RUN_MODE_NONE = 0;
constexpr uint32_t RUN_MODE_CONTINUOUS = 1;
constexpr uint32_t RUN_MODE_GATED = 2;

constexpr uint32_t TRIGGER_SOURCE_MASK = 0xC;
constexpr uint32_t TRIGGER_SOURCE_SHIFT = 2;
constexpr uint32_t TRIGGER_EDGE_BIT = 4;     // set: positive edge
constexpr uint32_t TRIGGER_ADVANCE_BIT = 5;  // set: one step per trigger

// Delay and timer tick: the trigger unit's 125 MHz clock.
constexpr double TRIGGER_TICKS_PER_SECOND = 1.25e8;

// Trigger source (1 to 4; 2 is the bus) of a run mode and trigger word.
constexpr int triggerSource(uint32_t runModeWord)
{
    return static_cast<int>((runModeWord & TRIGGER_SOURCE_MASK) >> TRIGGER_SOURCE_SHIFT) + 1;
}

}  // namespace fpga_reg
