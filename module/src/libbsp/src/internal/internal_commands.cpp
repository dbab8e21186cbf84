// Internal log, restore mode and board information: the commands of positions 188-196; their data
// base fragment: module/conf/db/188-196-internal.yaml.
#include "core/group_tables.h"

// Not built yet (position, callback, stashed); see bsp/command_table.h for building one.
#define INTERNAL_UNBUILT(X)                                                                                            \
    X(188, CC_INT_LOG_STAT, Stashed)                                                                                   \
    X(189, CC_INT_LOG_STAT_Q, NotStashed)                                                                              \
    X(190, CC_INT_LOG_COUNT_Q, NotStashed)                                                                             \
    X(191, CC_INT_LOG_RETR_Q, NotStashed)                                                                              \
    X(192, CC_INT_LOG_FLUSH, NotStashed)                                                                               \
    X(193, CC_INT_OUTP_REST_MODE, Stashed)                                                                             \
    X(194, CC_INT_OUTP_REST_MODE_Q, NotStashed)                                                                        \
    X(195, CC_INT_INF_RFR_Q, NotStashed)                                                                               \
    X(196, CC_INT_INF_DIG_Q, NotStashed)
INTERNAL_UNBUILT(BSP_UNBUILT_CALLBACK)

const bsp::CommandTable bsp::internalCommands = {INTERNAL_UNBUILT(BSP_UNBUILT_ROW)};
