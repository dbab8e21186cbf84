/*
 * Logs one warning per call, naming an operation this build does not provide, under the
 * fpga_control source.
 */
#include "controller/not_built.h"

#include "bsp_log.h"

namespace {
const char* const kLogSource = "fpga_control";
}

namespace bsp {

void notBuilt(const char* operation)
{
    BSP_LOG(LogLevel_WARN, "%s: not available in this build", operation);
}

}  // namespace bsp
