// A dependency of the test board-support library: a CC_ name the server must not bind,
// since it is not the board-support library's own.
#include "scpi/scpi.h"

extern "C" scpi_result_t CC_FROM_DEPENDENCY(scpi_t* /*context*/)
{
    return SCPI_RES_OK;
}

// Referenced by the test library, so the dependency is really loaded with it.
extern "C" int test_bsp_dependency_marker(void)
{
    return 1;
}
