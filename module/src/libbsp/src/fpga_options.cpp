// FpgaControl: hardware options from the option text, and the registers they call for.
#include "fpga_control.h"

#include "fpga_registers.h"
#include "option_text.h"

#include <cstdint>

namespace {
constexpr uint32_t kUfsCountPer10us = 1250;
}

options_t FpgaControl::parseCustomerOptions(const char* optionText)
{
    OptionLimits limits;
    const options_t options = decodeOptionText(optionText, limits);
    m_freqMaxSupport = limits.freqMaxHz;
    m_freqMinSupport = limits.freqMinHz;
    m_powMinSupport = limits.powMinDbm;
    m_powMaxSupport = limits.powMaxDbm;
    return options;
}

bool FpgaControl::applyCustomerOptions()
{
    if (m_customerOptions.bits.ufs) {
        // Whole 10 us steps; a period below 10 us gives no count.
        const uint64_t steps = m_ufsClk_us >= 10 ? static_cast<uint64_t>(m_ufsClk_us / 10) : 0;
        const uint64_t count = steps * kUfsCountPer10us;
        writeReg(fpga_reg::UFS_CLOCK_COUNT, count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count));
        writeReg(fpga_reg::FAST_SWITCH_CTRL, 0);
    }
    if (m_customerOptions.bits.fs) writeReg(fpga_reg::FAST_SWITCH_CTRL, 0);
    return true;
}
