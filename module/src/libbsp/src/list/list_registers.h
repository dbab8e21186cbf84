// FPGA registers of the list engine (shared by the frequency list and both sweeps) and the
// burst layout of a table write. 32-bit words at byte addresses.
#pragma once

#include "bsp/bsp_types.h"
#include "debug/debug_registers.h"

#include <dal.h>

#include <cstdint>

namespace fpga_reg {

// The step registers: the step word selects the step the others describe.
constexpr uint32_t LIST_STEP_WORD = 0x05000;  // bits 0-11 index, 0x1000 advance, 0x2000 last, 0x4000 always
constexpr uint32_t LIST_FTW = 0x05004;
constexpr uint32_t LIST_MODULUS_A = 0x05008;
constexpr uint32_t LIST_MODULUS_B = 0x0500C;
constexpr uint32_t LIST_DDS_AMPLITUDE = 0x05010;
constexpr uint32_t LIST_CW_WORD = 0x05014;
constexpr uint32_t LIST_RF_PATH = 0x05018;
constexpr uint32_t LIST_DDS_CLOCK_CODE = 0x0501C;
constexpr uint32_t LIST_ATTENUATOR = 0x05020;
constexpr uint32_t LIST_LEVEL_DAC = 0x05024;
constexpr uint32_t LIST_DWELL_LOW = 0x05028;   // dwell in 8 ns ticks, bits 0-31
constexpr uint32_t LIST_BAND_CLOCK = 0x0502C;  // band in bits 0-1, DDS clock index from bit 2
constexpr uint32_t LIST_ENGINE_RUN_BIT = 0;    // of LIST_ENGINE_RUN (debug_registers.h): the engine runs
constexpr uint32_t LIST_STORE_STEP = 0x0503C;
constexpr uint32_t LIST_SINGLE_STEP = 0x05040;
constexpr uint32_t LIST_DIRECTION = 0x05044;  // 0 normal, 1 up-down
constexpr uint32_t LIST_DWELL_HIGH = 0x0504C;
constexpr uint32_t LIST_START_STEP = 0x05050;  // 0-based
constexpr uint32_t LIST_REVERSE = 0x05054;
constexpr uint32_t LIST_AMPLIFIERS = 0x0506C;

constexpr uint32_t LIST_STEP_INDEX_MASK = 0xFFF;
constexpr uint32_t LIST_STEP_ADVANCE = 0x1000;
constexpr uint32_t LIST_STEP_LAST = 0x2000;
constexpr uint32_t LIST_STEP_SELECT = 0x4000;
constexpr uint32_t LIST_DDS_FULL_SCALE = 0xFFFF;

}  // namespace fpga_reg

namespace list_burst {

// Steps per batch write, register writes per step, bytes of one batch.
constexpr uint32_t STEPS_PER_CHUNK = 32;
constexpr uint32_t WRITES_PER_STEP = 14;
constexpr uint32_t STEP_BYTES = WRITES_PER_STEP * DAL_BATCH_RECORD_SIZE;
constexpr uint32_t CHUNK_BYTES = 1 + STEPS_PER_CHUNK * STEP_BYTES;
static_assert(CHUNK_BYTES == 3585, "one batch carries 32 steps");

// The engine's clock: dwell times are counted in ticks of 8 ns.
constexpr double TICKS_PER_SECOND = 125e6;

}  // namespace list_burst

// The amplifier enable bits of each band's path word (LF, MF, HF, VHF).
constexpr uint32_t g_powerBandArr[TopLvlBand_Number] = {0x48, 0x1400, 0x28000, 0x2800000};
