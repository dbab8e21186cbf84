// FpgaControl: AM, FM and PM. Not built yet: each operation logs that it is not available.
#include "bsp/fpga_control.h"

#include "core/not_built.h"

void FpgaControl::mod_enable(uint32_t, bool)
{
    bsp::notBuilt("mod_enable");
}

void FpgaControl::setAMEnable(bool)
{
    bsp::notBuilt("setAMEnable");
}

void FpgaControl::setFMEnable(bool)
{
    bsp::notBuilt("setFMEnable");
}

void FpgaControl::setPMEnable(bool)
{
    bsp::notBuilt("setPMEnable");
}
