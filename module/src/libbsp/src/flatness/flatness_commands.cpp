// Flatness correction: the commands of positions 119-132; their data base fragment:
// module/conf/db/119-132-flatness.yaml.
#include "core/group_tables.h"

// Not built yet (position, callback, stashed); see bsp/command_table.h for building one.
#define FLATNESS_UNBUILT(X)                                                                                            \
    X(119, CC_SOUR_CORR_FLAT_STAT, NotStashed)                                                                         \
    X(120, CC_SOUR_CORR_FLAT_STAT_Q, NotStashed)                                                                       \
    X(121, CC_SOUR_CORR_FLAT_POINT_ADD, NotStashed)                                                                    \
    X(122, CC_SOUR_CORR_FLAT_POINT_DATA_Q, NotStashed)                                                                 \
    X(123, CC_SOUR_CORR_FLAT_POINT_COUN_Q, NotStashed)                                                                 \
    X(124, CC_SOUR_CORR_FLAT_POINT_DEL, NotStashed)                                                                    \
    X(125, CC_SOUR_CORR_FLAT_VAL_Q, NotStashed)                                                                        \
    X(126, CC_SOUR_CORR_FLAT_BRAC_Q, NotStashed)                                                                       \
    X(127, CC_SOUR_CORR_FLAT_DATA, NotStashed)                                                                         \
    X(128, CC_SOUR_CORR_FLAT_DATA_Q, NotStashed)                                                                       \
    X(129, CC_SOUR_CORR_FLAT_NAME_Q, NotStashed)                                                                       \
    X(130, CC_SOUR_CORR_FLAT_DEF, NotStashed)                                                                          \
    X(131, CC_SOUR_CORR_FLAT_MODE, NotStashed)                                                                         \
    X(132, CC_SOUR_CORR_FLAT_MODE_Q, NotStashed)
FLATNESS_UNBUILT(BSP_UNBUILT_CALLBACK)

const bsp::CommandTable bsp::flatnessCommands = {FLATNESS_UNBUILT(BSP_UNBUILT_ROW)};
