// FpgaControl: raw register and expander access for debugging. Only in debug mode (run-time
// key KAVRI_DEBUG); otherwise reads answer 0 and writes are dropped.
#include "bsp/fpga_control.h"

#include "bsp_log.h"
#include "debug/debug_registers.h"

#include <cstdio>

namespace {
const char* const kLogSource = "fpga_control";
}

uint32_t FpgaControl::debugReadReg32(uint32_t address)
{
    if (!m_debug) return 0;
    const uint32_t value = readReg(address);
    BSP_LOG(LogLevel_DEBUG, "read %u=%u", address, value);
    return value;
}

void FpgaControl::debugWriteReg32(uint32_t address, uint32_t value)
{
    if (!m_debug) return;
    writeReg(address, value);
    // A raw write bypasses every check of the library: the default log level keeps it.
    BSP_LOG(LogLevel_INFO, "Wrote %u=%u", address, value);
}

void FpgaControl::debugListInfo(char* buffer, uint32_t buffSize)
{
    if (!m_debug || !buffer || buffSize == 0) return;
    std::snprintf(buffer, buffSize, "mask: 0x%x list: %d patt: %d", m_listTracker.load(),
                  static_cast<int>(readReg(fpga_reg::LIST_ENGINE_RUN) & 1),
                  static_cast<int>(readReg(fpga_reg::PATTERN_ENGINE_RUN) & 1));
}

uint32_t FpgaControl::debugIOExpanderRead(int expanderIndex, uint32_t reg)
{
    if (!m_debug || reg > 0xFF) return 0;
    return expanderRead(expanderIndex, static_cast<uint8_t>(reg));
}
