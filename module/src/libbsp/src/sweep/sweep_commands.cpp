// Frequency and power sweeps: the commands of positions 95-118; their data base fragment:
// module/conf/db/095-118-sweep.yaml.
#include "core/group_tables.h"

// Not built yet (position, callback, stashed); see bsp/command_table.h for building one.
#define SWEEP_UNBUILT(X)                                                                                               \
    X(95, CC_SOUR_FRSW_STAT, Stashed)                                                                                  \
    X(96, CC_SOUR_FRSW_STAT_Q, NotStashed)                                                                             \
    X(97, CC_SOUR_FRSW_STAR, Stashed)                                                                                  \
    X(98, CC_SOUR_FRSW_STAR_Q, NotStashed)                                                                             \
    X(99, CC_SOUR_FRSW_STEP, Stashed)                                                                                  \
    X(100, CC_SOUR_FRSW_STEP_Q, NotStashed)                                                                            \
    X(101, CC_SOUR_FRSW_STOP, Stashed)                                                                                 \
    X(102, CC_SOUR_FRSW_STOP_Q, NotStashed)                                                                            \
    X(103, CC_SOUR_FRSW_TIME, Stashed)                                                                                 \
    X(104, CC_SOUR_FRSW_TIME_Q, NotStashed)                                                                            \
    X(105, CC_SOUR_FRSW_DIR, Stashed)                                                                                  \
    X(106, CC_SOUR_FRSW_DIR_Q, NotStashed)                                                                             \
    X(107, CC_SOUR_PRSW_STAT, Stashed)                                                                                 \
    X(108, CC_SOUR_PRSW_STAT_Q, NotStashed)                                                                            \
    X(109, CC_SOUR_PRSW_STAR, Stashed)                                                                                 \
    X(110, CC_SOUR_PRSW_STAR_Q, NotStashed)                                                                            \
    X(111, CC_SOUR_PRSW_STEP, Stashed)                                                                                 \
    X(112, CC_SOUR_PRSW_STEP_Q, NotStashed)                                                                            \
    X(113, CC_SOUR_PRSW_STOP, Stashed)                                                                                 \
    X(114, CC_SOUR_PRSW_STOP_Q, NotStashed)                                                                            \
    X(115, CC_SOUR_PRSW_TIME, Stashed)                                                                                 \
    X(116, CC_SOUR_PRSW_TIME_Q, NotStashed)                                                                            \
    X(117, CC_SOUR_PRSW_DIR, Stashed)                                                                                  \
    X(118, CC_SOUR_PRSW_DIR_Q, NotStashed)
SWEEP_UNBUILT(BSP_UNBUILT_CALLBACK)

const bsp::CommandTable bsp::sweepCommands = {SWEEP_UNBUILT(BSP_UNBUILT_ROW)};
