// FpgaControl: the frequency list engine. Not built yet: each operation logs that it is not
// available.
#include "bsp/fpga_control.h"

#include "core/not_built.h"

void FpgaControl::freqScanlistDisable(bool)
{
    bsp::notBuilt("freqScanlistDisable");
}

void FpgaControl::freqListDeleteAll()
{
    bsp::notBuilt("freqListDeleteAll");
}
