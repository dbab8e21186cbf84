// Pulse and pulse pattern: the commands of positions 79-94; their data base fragment:
// module/conf/db/079-094-pulse-pattern.yaml.
#include "core/group_tables.h"

// Not built yet (position, callback, stashed); see bsp/command_table.h for building one.
#define PULSE_PATTERN_UNBUILT(X)                                                                                       \
    X(79, CC_SOUR_PULS_STAT, Stashed)                                                                                  \
    X(80, CC_SOUR_PULS_STAT_Q, NotStashed)                                                                             \
    X(81, CC_SOUR_PULS_SOUR, Stashed)                                                                                  \
    X(82, CC_SOUR_PULS_SOUR_Q, NotStashed)                                                                             \
    X(83, CC_SOUR_PULS_FREQ, Stashed)                                                                                  \
    X(84, CC_SOUR_PULS_FREQ_Q, NotStashed)                                                                             \
    X(85, CC_SOUR_PULS_WIDT, Stashed)                                                                                  \
    X(86, CC_SOUR_PULS_WIDT_Q, NotStashed)                                                                             \
    X(87, CC_SOUR_PATT_STAT, NotStashed)                                                                               \
    X(88, CC_SOUR_PATT_STAT_Q, NotStashed)                                                                             \
    X(89, CC_SOUR_PATT_DATA, NotStashed)                                                                               \
    X(90, CC_SOUR_PATT_DATA_Q, NotStashed)                                                                             \
    X(91, CC_SOUR_PATT_DEF, NotStashed)                                                                                \
    X(92, CC_SOUR_PATT_DEF_Q, NotStashed)                                                                              \
    X(93, CC_SOUR_PATT_DEL_NAME, NotStashed)                                                                           \
    X(94, CC_SOUR_PATT_DEL_ALL, NotStashed)
PULSE_PATTERN_UNBUILT(BSP_UNBUILT_CALLBACK)

const bsp::CommandTable bsp::pulsePatternCommands = {PULSE_PATTERN_UNBUILT(BSP_UNBUILT_ROW)};
