// System clock: the commands of positions 185-186; their data base fragment:
// module/conf/db/185-186-clock.yaml.
#include "core/group_tables.h"

// Not built yet (position, callback, stashed); see bsp/command_table.h for building one.
#define CLOCK_UNBUILT(X)                                                                                               \
    X(185, CC_SYST_CLOC, NotStashed)                                                                                   \
    X(186, CC_SYST_CLOC_Q, NotStashed)
CLOCK_UNBUILT(BSP_UNBUILT_CALLBACK)

const bsp::CommandTable bsp::clockCommands = {CLOCK_UNBUILT(BSP_UNBUILT_ROW)};
