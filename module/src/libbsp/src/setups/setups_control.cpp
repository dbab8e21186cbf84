// FpgaControl: the controller's part of stored setups. The parameter stash recalls them; this
// operation does nothing but say so.
#include "bsp/fpga_control.h"

#include "controller/not_built.h"

bool FpgaControl::recallSetup(const char*)
{
    bsp::notBuilt("recallSetup");
    return false;
}
