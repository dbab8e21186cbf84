// FpgaControl: the trigger source and the bus trigger of the trigger unit.
#include "bsp/fpga_control.h"

#include "trigger/trigger_registers.h"

namespace {
constexpr int TRIGGER_SOURCE_BUS = 2;
}

int FpgaControl::getTrigSource()
{
    return fpga_reg::triggerSource(readReg(fpga_reg::RUN_MODE_TRIGGER));
}

bool FpgaControl::setSWTrigger()
{
    if (getTrigSource() != TRIGGER_SOURCE_BUS) return false;
    return writeReg(fpga_reg::SW_TRIGGER, 1);
}
