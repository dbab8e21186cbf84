// Internal clock source and debug access: the commands of positions 199-205; their data base
// fragment: module/conf/db/199-205-debug.yaml.
#include "core/group_tables.h"

// Not built yet (position, callback, stashed); see bsp/command_table.h for building one.
#define DEBUG_UNBUILT(X)                                                                                               \
    X(199, CC_INT_SYST_CLK_SOUR, Stashed)                                                                              \
    X(200, CC_INT_SYST_CLK_SOUR_Q, NotStashed)                                                                         \
    X(201, CC_DEB_REG, NotStashed)                                                                                     \
    X(202, CC_DEB_REG_Q, NotStashed)                                                                                   \
    X(203, CC_DEB_INF_LIST_Q, NotStashed)                                                                              \
    X(204, CC_DEB_INF_IOEX_Q, NotStashed)                                                                              \
    X(205, CC_DEB_REG_WRI, NotStashed)
DEBUG_UNBUILT(BSP_UNBUILT_CALLBACK)

const bsp::CommandTable bsp::debugCommands = {DEBUG_UNBUILT(BSP_UNBUILT_ROW)};
