// FpgaControl: hardware options from the option text, and the registers they call for.
#include "bsp/fpga_control.h"

#include "controller/board_words.h"
#include "controller/core_registers.h"
#include "controller/option_text.h"

#include <cstdint>

// Decodes the text and stores its limits in the supported-range members. The option word is only
// returned; storing it is up to the caller.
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
    // UFS writes the clock count derived from `m_ufsClk_us` and clears fast-switch control. FS
    // alone also clears it, so with both set the register is written twice with 0.
    if (m_customerOptions.bits.ufs) {
        writeReg(fpga_reg::UFS_CLOCK_COUNT, ufsClockCount(m_ufsClk_us));
        writeReg(fpga_reg::FAST_SWITCH_CTRL, 0);
    }
    if (m_customerOptions.bits.fs) writeReg(fpga_reg::FAST_SWITCH_CTRL, 0);
    // Always reports success; write results are not checked here.
    return true;
}
