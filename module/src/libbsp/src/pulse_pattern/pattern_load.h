// The check of a block of pattern records and the answer to one the controller took or refused
// (FpgaControl::loadPulsePatternList), shared by the commands that load one: the data block
// and the stored-file load, which answer with different codes.
#pragma once

#include "bsp/bsp_record.h"
#include "bsp/command_frame.h"

namespace bsp {

// Whether every whole record of the block holds times and repetitions the step definition
// (":PATT:DEF", its data base entry) takes. Otherwise pushes `code` naming the first record
// outside them: the block is then refused whole, the list staying as it was.
bool patternRecordsFit(CommandFrame& frame, const char* data, uint32_t length, int16_t code);

// SCPI_RES_OK for a load that was taken; otherwise pushes the refusal: a full table -221, another
// list user running `conflictCode`, both with their queue texts.
scpi_result_t finishPatternLoad(CommandFrame& frame, int result, int16_t conflictCode);

}  // namespace bsp
