// The error queue query: one error per query, with its device-dependent text.
#include "command_frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" BSP_EXPORT scpi_result_t CC_SYST_ERR_Q(scpi_t* context)
{
    // No enable check: errors can be read whatever the FPGA and the data base say.
    scpi_error_t error{};
    if (!SCPI_ErrorPop(context, &error)) {
        static const char kNoErrors[] = "0, no errors";
        SCPI_ResultCharacters(context, kNoErrors, sizeof kNoErrors - 1);
        return SCPI_RES_OK;
    }
    char text[256];
    const char* info = error.device_dependent_info ? error.device_dependent_info : "no info";
    std::snprintf(text, sizeof text, "Error: %d, %s", static_cast<int>(error.error_code), info);
    size_t len = std::strlen(text);
    if (len > 0 && text[len - 1] == ';') text[--len] = '\0';
    SCPI_ResultCharacters(context, text, len);
    std::free(error.device_dependent_info);
    return SCPI_RES_OK;
}
