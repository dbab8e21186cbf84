// FpgaControl: the pulse-pattern engine. Not built yet: each operation logs that it is not
// available.
#include "bsp/fpga_control.h"

#include "core/not_built.h"

void FpgaControl::pattScanlistDisable(bool)
{
    bsp::notBuilt("pattScanlistDisable");
}

void FpgaControl::pulsePatternDeleteAll()
{
    bsp::notBuilt("pulsePatternDeleteAll");
}
