// The direction commands of the list engine's users (the list and both sweeps): one choice
// table and one callback body for each of setting and answering it.
#pragma once

#include "bsp/bsp_record.h"
#include "bsp/fpga_control.h"

namespace bsp {

// "NORMal" 0, "UPDown" 1, "0" 0, "1" 1.
extern const scpi_choice_def_t kDirectionChoices[];

// Reads the choice, hands the controller up-down (a tag other than 0) and stashes the first
// name of the tag, so "1" is kept as "UPDown".
scpi_result_t setDirection(scpi_t* context, const char* callback, void (FpgaControl::*set)(bool upDown));
// "UPDown" or "NORMal".
scpi_result_t answerDirection(scpi_t* context, const char* callback, bool (FpgaControl::*get)() const);

}  // namespace bsp
