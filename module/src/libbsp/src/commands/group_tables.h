// The command table of each group, defined in the group's folder (src/<group>/) and collected
// by groupTables().
#pragma once

#include "bsp/command_table.h"

namespace bsp {

extern const CommandTable coreCommands;          // 0-15 and 197-198: the common commands and the unused positions
extern const CommandTable triggerCommands;       // 16-31
extern const CommandTable outputCommands;        // 32-42
extern const CommandTable listCommands;          // 43-56
extern const CommandTable modulationCommands;    // 57-78
extern const CommandTable pulsePatternCommands;  // 79-94
extern const CommandTable sweepCommands;         // 95-118
extern const CommandTable flatnessCommands;      // 119-132
extern const CommandTable setupsCommands;        // 133-139
extern const CommandTable systemCommands;        // 140-166
extern const CommandTable updateCommands;        // 167-169 and 187
extern const CommandTable filesCommands;         // 170-184
extern const CommandTable clockCommands;         // 185-186
extern const CommandTable internalCommands;      // 188-196
extern const CommandTable debugCommands;         // 199-205

}  // namespace bsp
