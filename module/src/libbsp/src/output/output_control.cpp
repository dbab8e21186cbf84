// FpgaControl: power path and the temperature watch. Not built yet: each operation logs that
// it is not available.
#include "bsp/fpga_control.h"

#include "core/not_built.h"

void FpgaControl::setRfOff(bool off)
{
    bsp::notBuilt("setRfOff");
    m_rfOff = off;
}

void FpgaControl::startTemperatureWatch()
{
    bsp::notBuilt("startTemperatureWatch");
}
