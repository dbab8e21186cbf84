// FpgaControl: the output restore mode, kept in the run-time configuration.
#include "bsp/fpga_control.h"

#include "bsp/rtconfig.h"

bool FpgaControl::setPwrOnRecall(bool on)
{
    m_pwr_on_rcall = on;
    RTConfig& config = rtConfig();
    return config.setBool("PWR_ON_RCL", on) && config.saveToFile();
}
