// Output, frequency, power, phase and reference: the commands of positions 32-42; their data base
// fragment: module/conf/db/032-042-output.yaml.
#include "core/group_tables.h"

// Not built yet (position, callback, stashed); see bsp/command_table.h for building one.
#define OUTPUT_UNBUILT(X)                                                                                              \
    X(32, CC_OUTP_STAT, Stashed)                                                                                       \
    X(33, CC_OUTP_STAT_Q, NotStashed)                                                                                  \
    X(34, CC_SOUR_FREQ, Stashed)                                                                                       \
    X(35, CC_SOUR_FREQ_Q, NotStashed)                                                                                  \
    X(36, CC_SOUR_POW, Stashed)                                                                                        \
    X(37, CC_SOUR_POW_Q, NotStashed)                                                                                   \
    X(38, CC_SOUR_PHAS, Stashed)                                                                                       \
    X(39, CC_SOUR_PHAS_Q, NotStashed)                                                                                  \
    X(40, CC_SOUR_ROSC_SOUR_Q, NotStashed)                                                                             \
    X(41, CC_SOUR_ROSC_OUTP_FREQ, Stashed)                                                                             \
    X(42, CC_SOUR_ROSC_OUTP_FREQ_Q, NotStashed)
OUTPUT_UNBUILT(BSP_UNBUILT_CALLBACK)

const bsp::CommandTable bsp::outputCommands = {OUTPUT_UNBUILT(BSP_UNBUILT_ROW)};
