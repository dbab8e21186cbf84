// The answer to a block of pattern records the controller took or refused
// (FpgaControl::loadPulsePatternList), shared by the commands that load one: the data block
// and the stored-file load, which answer another list user with different codes.
#pragma once

#include "bsp/bsp_record.h"
#include "bsp/command_frame.h"

namespace bsp {

// SCPI_RES_OK for a load that was taken; otherwise pushes the refusal: a full table -221, another
// list user running `conflictCode`, both with their queue texts.
scpi_result_t finishPatternLoad(CommandFrame& frame, int result, int16_t conflictCode);

}  // namespace bsp
