// FpgaControl: loading and verifying the FPGA configuration flash.
#include "bsp/fpga_control.h"

#include "bsp_log.h"

#include <FlashPrg.h>

#include <new>

namespace {
const char* const kLogSource = "fpga_control";
}

// Creates the programmer on first use over the SPI master and the configuration path. With nothrow
// new, a failed allocation leaves the pointer null; this returns null and both callers log and
// fail.
FlashPrg* FpgaControl::flashProgrammer()
{
    // A failed load drops the programmer; the next attempt gets a fresh one.
    if (!m_pFlash) m_pFlash.reset(new (std::nothrow) FlashPrg(m_spiMaster.get(), m_config_path.c_str()));
    return m_pFlash.get();
}

bool FpgaControl::fpgaLoad(const uint8_t* image, uint32_t len)
{
    FlashPrg* flash = flashProgrammer();
    if (!flash) {
        BSP_LOG(LogLevel_ERROR, "Failed to create FPGA programming object");
        return false;
    }
    // A nonzero result is the programmer's own error code. It is logged as it stands before the
    // programmer is dropped.
    const int result = flash->fpgaLoad(image, len);
    if (result != 0) {
        BSP_LOG(LogLevel_ERROR, "FPGA loading failed. error %d", result);
        m_pFlash.reset();
        return false;
    }
    BSP_LOG(LogLevel_INFO, "FPGA loading done");
    return true;
}

bool FpgaControl::fpgaVerify(uint8_t* image, uint32_t len)
{
    FlashPrg* flash = flashProgrammer();
    if (!flash) {
        BSP_LOG(LogLevel_ERROR, "Failed to create FPGA programming object");
        return false;
    }
    // A failed verify keeps the programmer, unlike a failed load. Any nonzero result becomes false
    // without a log entry.
    return flash->fpgaVerify(image, len) == 0;
}
