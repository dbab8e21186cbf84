// FPGA registers of the pulse pattern engine and the burst layout of a table write. 32-bit
// words at byte addresses.
#pragma once

#include "debug/debug_registers.h"
#include "list/list_registers.h"

#include <dal.h>

#include <chrono>
#include <cstdint>

namespace fpga_reg {

// The step registers: the step word selects the step the others describe, the strobe stores it.
constexpr uint32_t PATT_STEP_WORD = 0x04000;  // bits 0-11 index, 12-27 repetitions, bit 28 last
constexpr uint32_t PATT_ON_LOW = 0x04004;     // times in engine clocks of 8 ns, 64-bit
constexpr uint32_t PATT_ON_HIGH = 0x04008;
constexpr uint32_t PATT_OFF_LOW = 0x0400C;
constexpr uint32_t PATT_OFF_HIGH = 0x04010;
// PATTERN_ENGINE_RUN (debug_registers.h): bit 0 the engine runs, bit 1 external pulse source.
constexpr uint32_t PATT_STORE_STEP = 0x04018;

constexpr uint32_t PATT_STEP_INDEX_MASK = 0xFFF;
constexpr uint32_t PATT_STEP_REPEAT_SHIFT = 12;
constexpr uint32_t PATT_STEP_REPEAT_MASK = 0xFFFF;
constexpr uint32_t PATT_STEP_LAST = 1u << 28;
constexpr uint32_t PATT_RUN_BIT = 0;
constexpr uint32_t PATT_EXTERNAL_BIT = 1;

}  // namespace fpga_reg

namespace pattern_burst {

// Steps per batch write (as the list engine's), register writes per step, bytes of one batch.
constexpr uint32_t STEPS_PER_CHUNK = list_burst::STEPS_PER_CHUNK;
constexpr uint32_t WRITES_PER_STEP = 6;
constexpr uint32_t STEP_BYTES = WRITES_PER_STEP * DAL_BATCH_RECORD_SIZE;
constexpr uint32_t CHUNK_BYTES = 1 + STEPS_PER_CHUNK * STEP_BYTES;
static_assert(CHUNK_BYTES == 1537, "one batch carries 32 steps");
constexpr std::chrono::microseconds CHUNK_PAUSE{1000};

// The engine's clock period in seconds.
constexpr double CLOCK_SECONDS = 8e-9;

}  // namespace pattern_burst
