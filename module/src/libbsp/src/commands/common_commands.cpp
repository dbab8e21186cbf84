// The common commands the board-support library serves (*TST, *TST?, *TRG, *RST and *OPT?,
// positions 11-15; data base fragment module/conf/db/011-015-common-bsp.yaml), the positions
// 0-10 the server serves itself and the unused positions 197-198 (197-198-reserved.yaml).
#include "BITManager.h"
#include "DeviceConfig.h"
#include "bsp/command_frame.h"
#include "bsp/fpga_control.h"
#include "bsp/param_stash.h"
#include "bsp/reply_text.h"
#include "bsp_log.h"
#include "commands/group_tables.h"
#include "commands/self_test_report.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kLogSource = "scpi_bsp_if";
// The test report text is held below this many bytes.
constexpr size_t kTestReportSize = 4096;

BITManager* bitManager()
{
    // Every call goes through BITManager::getInstance with CBIT_PERIOD.
    return BITManager::getInstance(CBIT_PERIOD);
}

}  // namespace

// Lists only the failed tests, PBIT first, then CBIT, then IBIT, as "type,name,Fail,code;" entries
// followed by "N Failures". For example, one failure with code 3 gives "<type>,name,Fail,3;1
// Failures".
std::string bsp_test_report(BITManager& manager)
{
    std::string text;
    int failures = 0;
    bool overflow = false;
    for (eBitType type : {PBIT, CBIT, IBIT}) {
        const int count = manager.getTestsNumber(type);
        // After an overflow the break ends this loop, and for the remaining types the !overflow
        // condition stops it before its first pass.
        for (int i = 0; i < count && !overflow; ++i) {
            bitReport_t report;
            // Tests whose result cannot be read, or that did not fail, are skipped and not
            // counted.
            if (!manager.getTestResult(type, i, report) || report.result != BIT_FAIL) continue;
            char entry[256];
            std::snprintf(entry, sizeof entry, "%s,%s,%s,%d;", BITManager::getBitTypeName(type),
                          report.testName ? report.testName : "", "Fail", report.errorCode);
            // An entry that would bring the text to kTestReportSize or beyond is dropped together
            // with all later entries, and failures counts only the entries written.
            if (text.size() + std::strlen(entry) >= kTestReportSize) {
                overflow = true;
                break;
            }
            text += entry;
            ++failures;
        }
    }
    // Every entry ends in ';', so the marker follows as ";;Buffer_Overflow".
    if (overflow) text += ";Buffer_Overflow";
    char tail[32];
    std::snprintf(tail, sizeof tail, "%d Failures", failures);
    // The count is dropped if it would not fit below the size.
    if (text.size() + std::strlen(tail) < kTestReportSize) text += tail;
    return text;
}

extern "C" BSP_EXPORT scpi_result_t CC_TST(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    // The IBIT run reports nothing here; *TST? reads the failures afterwards.
    bitManager()->runIBITs();
    return SCPI_RES_OK;
}

extern "C" BSP_EXPORT scpi_result_t CC_TST_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    const std::string report = bsp_test_report(*bitManager());
    return frame.answerCharacters(report);
}

extern "C" BSP_EXPORT scpi_result_t CC_TRG(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    // A false return means the trigger source does not allow a software trigger, so the trigger is
    // refused with an error.
    if (!FpgaControl::getInstance()->setSWTrigger()) {
        bsp::pushError(context, SCPI_ERROR_TRIGGER_IGNORED, "incorrect trigger source");
        BSP_LOG(LogLevel_TRACE, "%s: Trigger source is not set correctly\n", frame.pattern());
        return SCPI_RES_ERR;
    }
    return SCPI_RES_OK;
}

extern "C" BSP_EXPORT scpi_result_t CC_RST(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    BSP_LOG(LogLevel_INFO, "**** RESET *****");
    std::printf("**** RESET *****\n");
    FpgaControl::getInstance()->boardReset();
    scpi_bsp_if_t* record = bsp::record();
    // The record is marked as in power-up while the stash replays settings, then cleared. Without
    // a stash, the flag is set and cleared with nothing run in between.
    record->in_powerup = true;
    if (ParamStash* stash = ParamStash::getInstance()) stash->contextStoreInit(context, record);
    record->in_powerup = false;
    return SCPI_RES_OK;
}

extern "C" BSP_EXPORT scpi_result_t CC_OPT_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    const char* options = DeviceConfig::getInstance()->getValue(KEY_OPTIONS);
    // Only a null value is an error; an empty text passes on to the answer.
    if (!options) {
        bsp::pushError(context, SCPI_ERROR_USER_REQUEST, "failed to get system options");
        BSP_LOG(LogLevel_TRACE, "%s: failed to get system options\n", frame.pattern());
        return SCPI_RES_ERR;
    }
    // An empty option text is a valid answer, so no written-bytes check here.
    const std::string shown = bsp::escaped(options);
    // The escaped text is written directly with SCPI_ResultCharacters rather than through one of
    // the frame's answer calls.
    SCPI_ResultCharacters(context, shown.data(), shown.size());
    return SCPI_RES_OK;
}

// Bound at the data base positions that hold no command.
extern "C" BSP_EXPORT scpi_result_t CC_UNUSED_POSITION(scpi_t* context)
{
    // This callback builds no CommandFrame, so the error is pushed without any enable check.
    SCPI_ErrorPushEx(context, SCPI_ERROR_EXECUTION_ERROR, const_cast<char*>("command is disabled"), 0);
    return SCPI_RES_ERR;
}

namespace bsp {

// Positions 0-10 are server rows with no callback, 11-15 are built rows with no parameters and no
// stashing, and 197-198 share one unbuilt callback. PositionTable needs every position up to the
// highest one filled by some table.
const CommandTable coreCommands = {
    serverRow(0),
    serverRow(1),
    serverRow(2),
    serverRow(3),
    serverRow(4),
    serverRow(5),
    serverRow(6),
    serverRow(7),
    serverRow(8),
    serverRow(9),
    serverRow(10),
    commandRow(11, BSP_CALLBACK(CC_TST), NotStashed, {}),
    commandRow(12, BSP_CALLBACK(CC_TST_Q), NotStashed, {}),
    commandRow(13, BSP_CALLBACK(CC_TRG), NotStashed, {}),
    commandRow(14, BSP_CALLBACK(CC_RST), NotStashed, {}),
    commandRow(15, BSP_CALLBACK(CC_OPT_Q), NotStashed, {}),
    // No command: the entries stay disabled.
    unbuiltRow(197, BSP_CALLBACK(CC_UNUSED_POSITION), NotStashed),
    unbuiltRow(198, BSP_CALLBACK(CC_UNUSED_POSITION), NotStashed),
};

}  // namespace bsp
