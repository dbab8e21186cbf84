// Triggers and run modes: the commands of positions 16-31; their data base fragment:
// module/conf/db/016-031-trigger.yaml.
#include "core/group_tables.h"

// Not built yet (position, callback, stashed); see bsp/command_table.h for building one.
#define TRIGGER_UNBUILT(X)                                                                                             \
    X(16, CC_INIT_CONT_STAT, Stashed)                                                                                  \
    X(17, CC_INIT_CONT_STAT_Q, NotStashed)                                                                             \
    X(18, CC_INIT_GATE_STAT, Stashed)                                                                                  \
    X(19, CC_INIT_GATE_STAT_Q, NotStashed)                                                                             \
    X(20, CC_TRIG_SOUR, Stashed)                                                                                       \
    X(21, CC_TRIG_SOUR_Q, NotStashed)                                                                                  \
    X(22, CC_TRIG_EDG, Stashed)                                                                                        \
    X(23, CC_TRIG_EDG_Q, NotStashed)                                                                                   \
    X(24, CC_TRIG_ADV, Stashed)                                                                                        \
    X(25, CC_TRIG_ADV_Q, NotStashed)                                                                                   \
    X(26, CC_TRIG_COUN, Stashed)                                                                                       \
    X(27, CC_TRIG_COUN_Q, NotStashed)                                                                                  \
    X(28, CC_TRIG_DEL, Stashed)                                                                                        \
    X(29, CC_TRIG_DEL_Q, NotStashed)                                                                                   \
    X(30, CC_TRIG_TIM_TIME, Stashed)                                                                                   \
    X(31, CC_TRIG_TIM_TIME_Q, NotStashed)
TRIGGER_UNBUILT(BSP_UNBUILT_CALLBACK)

const bsp::CommandTable bsp::triggerCommands = {TRIGGER_UNBUILT(BSP_UNBUILT_ROW)};
