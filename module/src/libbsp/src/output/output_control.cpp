// FpgaControl: DDS and frequency plan, power path, converters, calibration tables and the
// temperature watch. Not built yet: each operation logs that it is not available.
//
// Until the calibration tables exist there is no CalibTable: the controller's construction
// stops after the options (no compensation, no temperature watch) and levels cannot be set.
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

CalibTable* FpgaControl::calibTableInstance(const std::string&, int)
{
    bsp::notBuilt("CalibTable::getInstance");
    return nullptr;
}

uint32_t FpgaControl::calibTableCrc32(const CalibTable*)
{
    return 0;
}

void FpgaControl::calibSetCompensation(CalibTable*, bool, bool) {}

void CalibTableRelease::operator()(CalibTable*) const {}

void FpgaControl::startTemperatureWatch()
{
    bsp::notBuilt("startTemperatureWatch");
}
