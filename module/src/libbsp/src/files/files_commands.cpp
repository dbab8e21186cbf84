// Stored list, pattern and correction files: the commands of positions 170-184; their data base
// fragment: module/conf/db/170-184-files.yaml.
#include "core/group_tables.h"

// Not built yet (position, callback, stashed); see bsp/command_table.h for building one.
#define FILES_UNBUILT(X)                                                                                               \
    X(170, CC_SYST_FILE_CAT_LIST_Q, NotStashed)                                                                        \
    X(171, CC_SYST_FILE_CAT_PATT_Q, NotStashed)                                                                        \
    X(172, CC_SYST_FILE_CAT_UCOR_Q, NotStashed)                                                                        \
    X(173, CC_SYST_FILE_STOR_LIST, NotStashed)                                                                         \
    X(174, CC_SYST_FILE_STOR_PATT, NotStashed)                                                                         \
    X(175, CC_SYST_FILE_STOR_UCOR, NotStashed)                                                                         \
    X(176, CC_SYST_FILE_LOAD_LIST, NotStashed)                                                                         \
    X(177, CC_SYST_FILE_LOAD_PATT, NotStashed)                                                                         \
    X(178, CC_SYST_FILE_LOAD_UCOR, NotStashed)                                                                         \
    X(179, CC_SYST_FILE_SIZE_Q, NotStashed)                                                                            \
    X(180, CC_SYST_FILE_DEL_FILE, NotStashed)                                                                          \
    X(181, CC_SYST_FILE_DEL_LIST, NotStashed)                                                                          \
    X(182, CC_SYST_FILE_DEL_PATT, NotStashed)                                                                          \
    X(183, CC_SYST_FILE_DEL_UCOR, NotStashed)                                                                          \
    X(184, CC_SYST_FILE_DEL_ALL, NotStashed)
FILES_UNBUILT(BSP_UNBUILT_CALLBACK)

const bsp::CommandTable bsp::filesCommands = {FILES_UNBUILT(BSP_UNBUILT_ROW)};
