// The common commands the board-support library serves: *TST, *TST?, *TRG, *RST and *OPT?.
#include "BITManager.h"
#include "DeviceConfig.h"
#include "bsp_log.h"
#include "command_frame.h"
#include "controller_hooks.h"
#include "param_stash.h"
#include "self_test_report.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kLogSource = "scpi_bsp_if";
// Size cap of the *TST? answer; bsp_test_report keeps the text below it.
constexpr size_t kTestReportSize = 4096;

// Positions of these commands in the command array, passed to CommandFrame.
enum : uint32_t {
    POS_TST = 11,
    POS_TST_Q = 12,
    POS_TRG = 13,
    POS_RST = 14,
    POS_OPT_Q = 15
};

// Every handler here reaches the built-in-test manager through this one call with CBIT_PERIOD.
BITManager* bitManager()
{
    return BITManager::getInstance(CBIT_PERIOD);
}

}  // namespace

std::string bsp_test_report(BITManager& manager)
{
    std::string text;
    int failures = 0;
    bool overflow = false;
    for (eBitType type : {PBIT, CBIT, IBIT}) {
        const int count = manager.getTestsNumber(type);
        // Once overflow is set, this loop ends, and in each later table it ends at once, so no
        // further entries are added.
        for (int i = 0; i < count && !overflow; ++i) {
            bitReport_t report;
            // Results that cannot be read or that did not fail are skipped and are not counted.
            if (!manager.getTestResult(type, i, report) || report.result != BIT_FAIL) continue;
            char entry[256];
            std::snprintf(entry, sizeof entry, "%s,%s,%s,%d;", BITManager::getBitTypeName(type),
                          report.testName ? report.testName : "", "Fail", report.errorCode);
            // Example: 4090 bytes written plus a 10-byte entry reaches 4100 >= 4096, so that entry
            // and all later ones are left out.
            if (text.size() + std::strlen(entry) >= kTestReportSize) {
                overflow = true;
                break;
            }
            text += entry;
            ++failures;
        }
    }
    if (overflow) text += ";Buffer_Overflow";
    char tail[32];
    std::snprintf(tail, sizeof tail, "%d Failures", failures);
    // The count line is dropped when it would not fit; the count covers only the failures that
    // were listed.
    if (text.size() + std::strlen(tail) < kTestReportSize) text += tail;
    return text;
}

extern "C" BSP_EXPORT scpi_result_t CC_TST(scpi_t* context)
{
    // Each handler first builds the frame; a disabled command answers with an error and does
    // nothing else.
    bsp::CommandFrame frame(context, POS_TST);
    if (!frame.enabled()) return SCPI_RES_ERR;
    bitManager()->runIBITs();
    return SCPI_RES_OK;
}

extern "C" BSP_EXPORT scpi_result_t CC_TST_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, POS_TST_Q);
    if (!frame.enabled()) return SCPI_RES_ERR;
    const std::string report = bsp_test_report(*bitManager());
    // finishQuery receives SCPI_ResultCharacters' return value, so the frame can judge whether the
    // answer was written.
    return frame.finishQuery(SCPI_ResultCharacters(context, report.data(), report.size()));
}

extern "C" BSP_EXPORT scpi_result_t CC_TRG(scpi_t* context)
{
    bsp::CommandFrame frame(context, POS_TRG);
    if (!frame.enabled()) return SCPI_RES_ERR;
    // A false return means the trigger source does not allow a software trigger, and an error is
    // queued for the client.
    if (!bsp::controller::softwareTrigger()) {
        bsp::pushError(context, SCPI_ERROR_TRIGGER_IGNORED, "incorrect trigger source");
        BSP_LOG(LogLevel_TRACE, "%s: Trigger source is not set correctly\n", frame.pattern());
        return SCPI_RES_ERR;
    }
    return SCPI_RES_OK;
}

extern "C" BSP_EXPORT scpi_result_t CC_RST(scpi_t* context)
{
    bsp::CommandFrame frame(context, POS_RST);
    if (!frame.enabled()) return SCPI_RES_ERR;
    BSP_LOG(LogLevel_INFO, "**** RESET *****");
    std::printf("**** RESET *****\n");
    bsp::controller::boardReset();
    scpi_bsp_if_t* record = bsp::record();
    // in_powerup is set only while the stash restores its stored context and is cleared right
    // after.
    record->in_powerup = true;
    // When there is no stash instance, only the board is reset.
    if (ParamStash* stash = ParamStash::getInstance()) stash->contextStoreInit(context, record);
    record->in_powerup = false;
    return SCPI_RES_OK;
}

extern "C" BSP_EXPORT scpi_result_t CC_OPT_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, POS_OPT_Q);
    if (!frame.enabled()) return SCPI_RES_ERR;
    const char* options = DeviceConfig::getInstance()->getValue(KEY_OPTIONS);
    if (!options) {
        bsp::pushError(context, SCPI_ERROR_USER_REQUEST, "failed to get system options");
        BSP_LOG(LogLevel_TRACE, "%s: failed to get system options\n", frame.pattern());
        return SCPI_RES_ERR;
    }
    // An empty option text is a valid answer, so no written-bytes check here.
    SCPI_ResultCharacters(context, options, std::strlen(options));
    return SCPI_RES_OK;
}
