// Frequency list: the commands of positions 43-56; their data base fragment:
// module/conf/db/043-056-list.yaml.
#include "core/group_tables.h"

// Not built yet (position, callback, stashed); see bsp/command_table.h for building one.
#define LIST_UNBUILT(X)                                                                                                \
    X(43, CC_SOUR_LIST_STAT, NotStashed)                                                                               \
    X(44, CC_SOUR_LIST_STAT_Q, NotStashed)                                                                             \
    X(45, CC_SOUR_LIST_STAR, Stashed)                                                                                  \
    X(46, CC_SOUR_LIST_STAR_Q, NotStashed)                                                                             \
    X(47, CC_SOUR_LIST_DATA, NotStashed)                                                                               \
    X(48, CC_SOUR_LIST_DATA_Q, NotStashed)                                                                             \
    X(49, CC_SOUR_LIST_DEF, NotStashed)                                                                                \
    X(50, CC_SOUR_LIST_DEF_Q, NotStashed)                                                                              \
    X(51, CC_SOUR_LIST_DIR, Stashed)                                                                                   \
    X(52, CC_SOUR_LIST_DIR_Q, NotStashed)                                                                              \
    X(53, CC_SOUR_LIST_REV, Stashed)                                                                                   \
    X(54, CC_SOUR_LIST_REV_Q, NotStashed)                                                                              \
    X(55, CC_SOUR_LIST_DEL_NAME, NotStashed)                                                                           \
    X(56, CC_SOUR_LIST_DEL_ALL, NotStashed)
LIST_UNBUILT(BSP_UNBUILT_CALLBACK)

const bsp::CommandTable bsp::listCommands = {LIST_UNBUILT(BSP_UNBUILT_ROW)};
