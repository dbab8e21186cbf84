// What each command callback reads from its data base entry, for the start-up check of the
// data base (bsp_check_command_db): parameter count, each parameter's type and, for a choice,
// the callback's own choice table. Whether the entry needs a save/recall priority follows
// from the position table (stashed callbacks need 1 or 2, all others 0 or 3).
//
// One list per range of positions, each in its own source file under src/shapes/ beside the
// data base fragment of the same range. A position without a row is not built yet: its entry
// must stay disabled. When a command group is built, add one row per position it serves.
#pragma once

#include "scpi/scpi.h"
#include "scpi_yaml/scpi_yaml.h"

#include <cstdint>
#include <vector>

namespace bsp {

struct ParamShape {
    scpi_yaml_param_t type = PVT_END_DATA_TYPES;
    // The table the callback passes to SCPI_ParamChoice (a choice parameter only); the data
    // base entry's choice list must hold the same names with the same tags.
    const scpi_choice_def_t* choices = nullptr;
};

struct CommandShape {
    uint32_t position = 0;
    uint8_t paramCount = 0;
    ParamShape params[MAX_SCPI_PARAMS] = {};
};

using ShapeList = std::vector<CommandShape>;

namespace shapes {
const ShapeList& commonCommands();  // 11-15
const ShapeList& trigger();         // 16-31
const ShapeList& output();          // 32-42
const ShapeList& list();            // 43-56
const ShapeList& modulation();      // 57-78
const ShapeList& pulsePattern();    // 79-94
const ShapeList& sweep();           // 95-118
const ShapeList& flatness();        // 119-132
const ShapeList& setup();           // 133-139
const ShapeList& errorQueue();      // 140
const ShapeList& systemInfo();      // 141-166
const ShapeList& update();          // 167-169
const ShapeList& files();           // 170-184
const ShapeList& clock();           // 185-186
const ShapeList& restart();         // 187
const ShapeList& internal();        // 188-196
const ShapeList& debug();           // 199-205
}  // namespace shapes

// The data base choice list of the parameter holds exactly the table's names with the same tags.
bool choicesMatch(const SCPI_Parameter_t& parameter, const scpi_choice_def_t* choices);

// Every list above.
std::vector<const ShapeList*> allShapeLists();

// Checks the loaded data base against the position table and the shapes. 0 when it
// matches; otherwise non-zero with a one-line reason naming the first mismatching position.
int checkCommandDb(SCPI_Command_t* const* commands, uint32_t count, char* message, size_t messageSize);

}  // namespace bsp
