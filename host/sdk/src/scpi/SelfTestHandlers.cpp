// Reset, self-test and module test. "*RST" and "*TST" ask every installed module at once and
// wait for the slowest; every module task has ended before the handler goes on.
#include <syslog.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "LocalHandler.h"
#include "datakavri/kavri_config.h"
#include "instrument_sdk/ScpiHandlers.h"
#include "instrument_sdk/SelfTestReport.h"
#include "sim_env/sim_env.h"

using namespace OrvakElec::Kavri;

namespace {

constexpr size_t kErrorTextSize = 128;

void pushError(scpi_t* context, int16_t code, const char* text)
{
    SCPI_ErrorPushEx(context, code, text, std::strlen(text));
}

// Every channel's host RF path follows the output switch of its record.
void restoreRfPaths(Scpi_Kavrix& kavrix)
{
    for (int channel = 1; channel <= kavrix.getNumberofChannels(); ++channel) kavrix.followRfPath(channel);
}

}  // namespace

scpi_result_t KavriX_Reset(scpi_t* context)
{
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    if (handler::record(context) == nullptr) return handler::notInitialized(context, __func__);
    Scpi_Kavrix* kavrix = handler::manager(context);
    IKavriDeviceManager* device = handler::device(context);
    if (kavrix == nullptr || device == nullptr) return SCPI_RES_ERR;

    // Every module's outcome counts: the ones that reset get the boot setup, whatever the others did.
    std::vector<int> reset;
    int firstFailed = 0;
    {
        std::vector<Pending> pending = askEveryModule(*kavrix, "*RST\r\n");
        for (Pending& record : pending) {
            const ModuleReply reply = record.fut.get();
            const int channel = record.ch + 1;
            if (Scpi_Kavrix::checkKavriReply(reply)) {
                reset.push_back(channel);
                continue;
            }
            kavri::syslogMirror(LOG_ERR, "%s: %s\n", __func__, reply.shown().c_str());
            // Its record stays; what it runs now is read back from it once it answers a poll
            // (askModule ended its live flag when the failure showed it gone).
            kavrix->readBackWhenAnswering(channel);
            if (firstFailed == 0) firstFailed = channel;
        }
    }
    if (firstFailed != 0) {
        char text[kErrorTextSize];
        std::snprintf(text, sizeof text, "Module %d communication error", firstFailed);
        pushError(context, SCPI_ERROR_COMMUNICATION_ERROR, text);
    }

    // A module that just accepted its reset answers, whatever the last poll found.
    for (int channel : reset) kavrix->setLive(channel, true);
    const int recall = reset.empty() ? ERR_OK : kavrix->database_recall(kavrix->getDefaultBootCfg(), reset);
    // A standing store kept the boot setup from them: their records follow what the reset left
    // them running, read back at their next poll.
    if (recall == ERR_SETUP_STORE_STANDING)
        for (int channel : reset) kavrix->readBackWhenAnswering(channel);
    const bool recalled = recall == ERR_OK;
    if (const sDevArch_t* arch = device->getDeviceArch()) kavrix->sync_db_to_kavrix(arch);
    restoreRfPaths(*kavrix);
    // A boot setup the modules did not take whole is not reported as done (the recall logged why).
    if (!recalled) pushError(context, SCPI_ERROR_EXECUTION_ERROR, "Failed to recall configuration");
    return firstFailed == 0 && recalled ? SCPI_RES_OK : SCPI_RES_ERR;
}

scpi_result_t KavriX_runRPIbit(scpi_t* context)
{
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    if (handler::record(context) == nullptr) return handler::notInitialized(context, __func__);
    Scpi_Kavrix* kavrix = handler::manager(context);
    IKavriDeviceManager* device = handler::device(context);
    if (kavrix == nullptr || device == nullptr) return SCPI_RES_ERR;

    std::vector<Pending> pending = askEveryModule(*kavrix, "*TST\r\n");
    // The host's own initiated tests run while the modules test themselves.
    BITManager::getInstance(CBIT_PERIOD)->runIBITs();
    for (Pending& record : pending) {
        const ModuleReply reply = record.fut.get();
        if (!Scpi_Kavrix::checkKavriReply(reply))
            kavri::syslogMirror(LOG_ERR, "%s: module %d: %s\n", __func__, record.ch, reply.shown().c_str());
    }
    // The outcome is read with "*TST?" and ":SYSTem:MODule:TEST?".
    return SCPI_RES_OK;
}

scpi_result_t KavriX_bitRPResults(scpi_t* context)
{
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    const std::string report = selfTestReport(readBitTables(*BITManager::getInstance(CBIT_PERIOD)));
    return handler::replyText(context, __func__, report) ? SCPI_RES_OK : SCPI_RES_ERR;
}

scpi_result_t KavriX_getModuleBitResult(scpi_t* context)
{
    uint32_t number = 0;
    if (!SCPI_ParamUInt32(context, &number, true))
        return handler::parameterFailed(context, __func__, 0, handler::kParameter0);
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    Scpi_Kavrix* kavrix = handler::manager(context);
    if (kavrix == nullptr) return SCPI_RES_ERR;
    const int modules = std::min(kavrix->getNumberofChannels(), KAVRI_MAX_MODULES);
    if (number < 1 || number > static_cast<uint32_t>(modules)) {
        char text[kErrorTextSize];
        std::snprintf(text, sizeof text, "Module number %u not supported", static_cast<unsigned>(number));
        pushError(context, SCPI_ERROR_QUERY_ERROR, text);
        kavri::syslogMirror(LOG_ERR, "%s: illegal module %u requested\n", __func__, static_cast<unsigned>(number));
        return SCPI_RES_ERR;
    }
    const int module = static_cast<int>(number);
    static constexpr char kMessage[] = "*TST?\r\n";
    const ModuleReply reply = kavrix->askModule(module, kMessage);
    if (!Scpi_Kavrix::checkKavriReply(reply)) {
        pushError(context, SCPI_ERROR_COMMUNICATION_ERROR, "Module communication error");
        kavri::syslogMirror(LOG_ERR, "%s: %s\n", __func__, reply.shown().c_str());
        return SCPI_RES_ERR;
    }
    // The module's results without its "+OK" and line end, which would end the client's reply early.
    return handler::replyText(context, __func__, reply.results().body) ? SCPI_RES_OK : SCPI_RES_ERR;
}
