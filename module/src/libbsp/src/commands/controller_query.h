// The whole of a query callback that answers one value of the controller: the frame's enable
// check, the result `write` gives of the controller, and the written-bytes check.
#pragma once

#include "bsp/command_frame.h"
#include "bsp/fpga_control.h"

namespace bsp {

template <typename Write>
scpi_result_t answerFromController(scpi_t* context, const char* callback, Write write)
{
    CommandFrame frame(context, callback);
    if (!frame.enabled()) return SCPI_RES_ERR;
    return frame.finishQuery(write(*FpgaControl::getInstance()));
}

}  // namespace bsp
