// Software and FPGA update, and the restart: the commands of positions 167-169 and 187; their data
// base fragments: module/conf/db/167-169-update.yaml and module/conf/db/187-187-restart.yaml.
#include "core/group_tables.h"

// Not built yet (position, callback, stashed); see bsp/command_table.h for building one.
#define UPDATE_UNBUILT(X)                                                                                              \
    X(167, CC_SYST_UPD_FPGA, NotStashed)                                                                               \
    X(168, CC_SYST_UPD_FPGA_Q, NotStashed)                                                                             \
    X(169, CC_SYST_UPD_SOFT, NotStashed)                                                                               \
    X(187, CC_SYST_REST, NotStashed)
UPDATE_UNBUILT(BSP_UNBUILT_CALLBACK)

const bsp::CommandTable bsp::updateCommands = {UPDATE_UNBUILT(BSP_UNBUILT_ROW)};
