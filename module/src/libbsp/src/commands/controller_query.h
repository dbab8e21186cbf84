// The whole of a query callback that answers one value of the controller: the frame's enable
// check, then `answer` (CommandFrame&, FpgaControl&), which reads the value and hands it to one
// of the frame's answer calls, so a value read through a failed transfer is never written.
#pragma once

#include "bsp/command_frame.h"
#include "bsp/fpga_control.h"

namespace bsp {

template <typename Answer>
scpi_result_t answerFromController(scpi_t* context, const char* callback, Answer answer)
{
    CommandFrame frame(context, callback);
    if (!frame.enabled()) return SCPI_RES_ERR;
    return answer(frame, *FpgaControl::getInstance());
}

}  // namespace bsp
