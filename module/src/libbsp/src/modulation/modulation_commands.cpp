// AM, FM and PM modulation: the commands of positions 57-78; their data base fragment:
// module/conf/db/057-078-modulation.yaml.
#include "core/group_tables.h"

// Not built yet (position, callback, stashed); see bsp/command_table.h for building one.
#define MODULATION_UNBUILT(X)                                                                                          \
    X(57, CC_SOUR_AM_STAT, Stashed)                                                                                    \
    X(58, CC_SOUR_AM_STAT_Q, NotStashed)                                                                               \
    X(59, CC_SOUR_AM_SOUR, Stashed)                                                                                    \
    X(60, CC_SOUR_AM_SOUR_Q, NotStashed)                                                                               \
    X(61, CC_SOUR_AM_INT_FREQ, Stashed)                                                                                \
    X(62, CC_SOUR_AM_INT_FREQ_Q, NotStashed)                                                                           \
    X(63, CC_SOUR_AM_DEPT, Stashed)                                                                                    \
    X(64, CC_SOUR_AM_DEPT_Q, NotStashed)                                                                               \
    X(65, CC_SOUR_FM_STAT, Stashed)                                                                                    \
    X(66, CC_SOUR_FM_STAT_Q, NotStashed)                                                                               \
    X(67, CC_SOUR_FM_SOUR, Stashed)                                                                                    \
    X(68, CC_SOUR_FM_SOUR_Q, NotStashed)                                                                               \
    X(69, CC_SOUR_FM_INT_FREQ, Stashed)                                                                                \
    X(70, CC_SOUR_FM_INT_FREQ_Q, NotStashed)                                                                           \
    X(71, CC_SOUR_FM_DEV, Stashed)                                                                                     \
    X(72, CC_SOUR_FM_DEV_Q, NotStashed)                                                                                \
    X(73, CC_SOUR_PM_STAT, Stashed)                                                                                    \
    X(74, CC_SOUR_PM_STAT_Q, NotStashed)                                                                               \
    X(75, CC_SOUR_PM_INT_FREQ, Stashed)                                                                                \
    X(76, CC_SOUR_PM_INT_FREQ_Q, NotStashed)                                                                           \
    X(77, CC_SOUR_PM_DEV, Stashed)                                                                                     \
    X(78, CC_SOUR_PM_DEV_Q, NotStashed)
MODULATION_UNBUILT(BSP_UNBUILT_CALLBACK)

const bsp::CommandTable bsp::modulationCommands = {MODULATION_UNBUILT(BSP_UNBUILT_ROW)};
