// FpgaControl: DDS and frequency plan, power path, converters and the temperature watch. Not
// built yet: each operation logs that it is not available.
#include "bsp/fpga_control.h"

#include "core/not_built.h"

void FpgaControl::resetDDS()
{
    bsp::notBuilt("resetDDS");
}

void FpgaControl::setDdsClk(uint32_t)
{
    bsp::notBuilt("setDdsClk");
}

int FpgaControl::initDDS()
{
    bsp::notBuilt("initDDS");
    return 0;
}

void FpgaControl::dppInit()
{
    bsp::notBuilt("dppInit");
}

void FpgaControl::adcInit()
{
    bsp::notBuilt("adcInit");
}

void FpgaControl::setRfOff(bool off)
{
    bsp::notBuilt("setRfOff");
    m_rfOff = off;
}

void FpgaControl::startTemperatureWatch()
{
    bsp::notBuilt("startTemperatureWatch");
}
