// Handlers that are not built yet: each answers -200 ("Execution error" inline) with the
// queue text "<name> not built yet" and logs the same, so a client and the log both show
// what is missing.
#include <syslog.h>

#include <string>

#include "ScpiHandlers.h"
#include "sim_env/sim_env.h"

namespace {

scpi_result_t notBuiltYet(scpi_t* context, const char* name)
{
    const std::string text = std::string(name) + " not built yet";
    kavri::syslogMirror(LOG_WARNING, "%s", text.c_str());
    SCPI_ErrorPushEx(context, SCPI_ERROR_EXECUTION_ERROR, text.c_str(), text.size());
    return SCPI_RES_ERR;
}

}  // namespace

#define KAVRI_DEFINE_PLACEHOLDER(name)                                                                                 \
    scpi_result_t name(scpi_t* context)                                                                                \
    {                                                                                                                  \
        return notBuiltYet(context, #name);                                                                            \
    }
KAVRI_HOST_LOCAL_HANDLERS(KAVRI_DEFINE_PLACEHOLDER)
#undef KAVRI_DEFINE_PLACEHOLDER
