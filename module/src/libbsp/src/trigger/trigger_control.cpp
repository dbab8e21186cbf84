// FpgaControl: the trigger source and the bus trigger of the trigger unit.
#include "bsp/fpga_control.h"

#include "trigger/trigger_registers.h"

namespace {
constexpr int TRIGGER_SOURCE_BUS = 2;
}

int FpgaControl::getTrigSource()
{
    const uint32_t word = readReg(fpga_reg::RUN_MODE_TRIGGER);
    return static_cast<int>((word & fpga_reg::TRIGGER_SOURCE_MASK) >> fpga_reg::TRIGGER_SOURCE_SHIFT) + 1;
}

bool FpgaControl::setSWTrigger()
{
    if (getTrigSource() != TRIGGER_SOURCE_BUS) return false;
    return writeReg(fpga_reg::SW_TRIGGER, 1);
}
