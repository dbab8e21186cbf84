// The eleven IEEE 488.2 common commands bound to the library's handlers, in the order the
// module's data base lists them (tags = positions 0-10), for test command tables.
#pragma once

#include "scpi/scpi.h"

#define SCPI_TEST_COMMON_COMMAND_ROWS                                                                                  \
    {"*CLS", SCPI_CoreCls, 0}, {"*ESE", SCPI_CoreEse, 1}, {"*ESE?", SCPI_CoreEseQ, 2}, {"*ESR?", SCPI_CoreEsrQ, 3},    \
        {"*IDN?", SCPI_CoreIdnQ, 4}, {"*OPC", SCPI_CoreOpc, 5}, {"*OPC?", SCPI_CoreOpcQ, 6},                           \
        {"*SRE", SCPI_CoreSre, 7}, {"*SRE?", SCPI_CoreSreQ, 8}, {"*STB?", SCPI_CoreStbQ, 9},                           \
    {                                                                                                                  \
        "*WAI", SCPI_CoreWai, 10                                                                                       \
    }
