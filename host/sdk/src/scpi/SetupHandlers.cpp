// Setups and the boot setup: the handlers check the setup number and leave the work (and its
// log lines) to the setup operations.
#include <syslog.h>

#include <cstdio>
#include <cstring>

#include "LocalHandler.h"
#include "instrument_sdk/ScpiHandlers.h"
#include "sim_env/sim_env.h"

using namespace OrvakElec::Kavri;

namespace {

constexpr size_t kErrorTextSize = 128;

// A setup number outside the handler's range: queued without a log line.
scpi_result_t notAllowed(scpi_t* context, const char* format, uint32_t number)
{
    char text[kErrorTextSize];
    // The number as the client sent it.
    const int length = std::snprintf(text, sizeof text, format, static_cast<unsigned>(number));
    SCPI_ErrorPushEx(context, SCPI_ERROR_PARAMETER_NOT_ALLOWED, text, static_cast<size_t>(length));
    return SCPI_RES_ERR;
}

// Queued without a log line: the operation logged its own.
scpi_result_t failed(scpi_t* context, int16_t code, const char* text)
{
    SCPI_ErrorPushEx(context, code, text, std::strlen(text));
    return SCPI_RES_ERR;
}

struct SetupOperation {
    uint32_t lowest;
    const char* refusal;
    const char* failure;
    const char* parameterLog;
    int (Scpi_Kavrix::*run)(int);
};

scpi_result_t runSetupOperation(scpi_t* context, const char* name, const SetupOperation& operation)
{
    uint32_t number = 0;
    if (!SCPI_ParamUInt32(context, &number, true))
        return handler::parameterFailed(context, name, 0, operation.parameterLog);
    if (!handler::noParameterLeft(context, name)) return SCPI_RES_ERR;
    if (number < operation.lowest || number > static_cast<uint32_t>(CONFIG_SETUP_NO))
        return notAllowed(context, operation.refusal, number);
    Scpi_Kavrix* kavrix = handler::manager(context);
    if (kavrix == nullptr) return SCPI_RES_ERR;
    const int result = (kavrix->*operation.run)(static_cast<int>(number));
    if (result == ERR_SETUP_STORE_STANDING)
        return failed(context, SCPI_ERROR_EXECUTION_ERROR, "Setup store not completed");
    if (result != 0) return failed(context, SCPI_ERROR_EXECUTION_ERROR, operation.failure);
    return SCPI_RES_OK;
}

}  // namespace

scpi_result_t KavriX_DBStore(scpi_t* context)
{
    return runSetupOperation(context, __func__,
                             {1, "writing setup %u not allowed", "Failed to save configuration",
                              "%s: Failed to retrieve a mandatory setup configuration number parameter\n",
                              &Scpi_Kavrix::database_store});
}

scpi_result_t KavriX_DBClear(scpi_t* context)
{
    return runSetupOperation(context, __func__,
                             {1, "erasing setup %u not allowed", "Failed to delete configuration", handler::kParameter0,
                              &Scpi_Kavrix::database_clear});
}

scpi_result_t KavriX_DBRecall(scpi_t* context)
{
    return runSetupOperation(context, __func__,
                             {0, "recalling setup %u not allowed", "Failed to recall configuration",
                              handler::kParameter0, &Scpi_Kavrix::database_recall});
}

scpi_result_t KavriX_setPowerupDB(scpi_t* context)
{
    uint32_t number = 0;
    if (!SCPI_ParamUInt32(context, &number, true))
        return handler::parameterFailed(context, __func__, 0,
                                        "%s: Failed to retrieve a mandatory power setup parameter\n");
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    Scpi_Kavrix* kavrix = handler::manager(context);
    if (kavrix == nullptr) return SCPI_RES_ERR;
    // The validation refuses every number above the last setup, so the cast cannot wrap into one.
    const int index = number > static_cast<uint32_t>(CONFIG_SETUP_NO) ? -1 : static_cast<int>(number);
    if (index < 0 || kavrix->validate_DB_files(index) != 0)
        return failed(context, SCPI_ERROR_FILE_NAME_NOT_FOUND, "DB files not found");
    // Persisted at once; a persist that fails must not read as done.
    if (kavrix->set_bootDBConfig(index, true) != 0) return SCPI_RES_ERR;
    return SCPI_RES_OK;
}

scpi_result_t KavriX_getPowerupDB(scpi_t* context)
{
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    Scpi_Kavrix* kavrix = handler::manager(context);
    if (kavrix == nullptr) return SCPI_RES_ERR;
    const int index = kavrix->get_bootDBConfig();
    if (index < 0) return SCPI_RES_ERR;  // no settings store
    const size_t written = SCPI_ResultUInt32Base(context, static_cast<uint32_t>(index), 10);
    return handler::resultWritten(context, __func__, written) ? SCPI_RES_OK : SCPI_RES_ERR;
}
