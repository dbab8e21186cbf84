// Stored setups and the power-up setup: SYSTem:SETup:STORe, :CLEar, :RECall (with their
// queries) and SYSTem:POWerup:SETup, positions 133-139; their data base fragment:
// module/conf/db/133-139-setup.yaml.
#include "bsp/command_frame.h"
#include "bsp/fpga_control.h"
#include "bsp/param_stash.h"
#include "bsp_log.h"
#include "commands/group_tables.h"

#include <cstring>

namespace {

constexpr const char* kLogSource = "param_stash";

// The frame with the setup number read; null stash (logged) fails the command.
bool setupNumber(bsp::CommandFrame& frame, uint32_t& n, const bsp::FrameLogs& logs, ParamStash*& stash)
{
    // Fails with nothing pushed here when the frame is disabled or the number cannot be read
    // within its limits; the FrameLogs give the formats logged in those cases.
    if (!frame.enabled() || !frame.readUInt32(0, n, logs)) return false;
    // The stash is looked up only after the number is read, so a bad parameter is reported ahead
    // of a missing stash.
    stash = ParamStash::getInstance();
    if (!stash) {
        bsp::pushError(frame.context(), SCPI_ERROR_EXECUTION_ERROR, "setup storage unavailable");
        return false;
    }
    return true;
}

// Store or clear setup n; a failure pushes `code` with "<failure> <n>".
scpi_result_t setupFileAction(scpi_t* context, const char* callback, const bsp::FrameLogs& logs,
                              bool (ParamStash::*action)(int), int16_t code, const char* failure)
{
    // The frame is keyed by the callback's own name, which every handler passes as __func__.
    bsp::CommandFrame frame(context, callback);
    uint32_t n = 0;
    ParamStash* stash = nullptr;
    if (!setupNumber(frame, n, logs, stash)) return SCPI_RES_ERR;
    // Runs contextStore or deleteSetup through the member pointer. For example, if clearing setup
    // 4 fails, the file-not-found error is pushed with "Failed to erase configuration 4".
    if (!(stash->*action)(static_cast<int>(n))) {
        bsp::pushError(context, code, "%s %u", failure, n);
        BSP_LOG(LogLevel_TRACE, "%s: %s %u\n", frame.pattern(), failure, n);
        return SCPI_RES_ERR;
    }
    return frame.finishSetting();
}

// Answers `answer` when the presence of setup n is `expected`; otherwise -600 with
// "setup file <n> <refusal>".
scpi_result_t setupPresenceQuery(scpi_t* context, const char* callback, const char* rangeLog, bool expected,
                                 const char* answer, const char* refusal)
{
    bsp::CommandFrame frame(context, callback);
    uint32_t n = 0;
    ParamStash* stash = nullptr;
    // rangeLine supplies only the out-of-range format, so a missing number is not logged here.
    if (!setupNumber(frame, n, bsp::FrameLogs::rangeLine(rangeLog), stash)) return SCPI_RES_ERR;
    // STOR? expects the setup to be present and CLE? expects it to be absent. The opposite case
    // pushes a refusal, for example "setup file 2 found" for CLE? when setup 2 exists.
    if (stash->check_if_setup_exists(static_cast<int>(n)) != expected) {
        bsp::pushError(context, SCPI_ERROR_USER_REQUEST, "setup file %u %s", n, refusal);
        BSP_LOG(LogLevel_TRACE, "%s: setup file %u %s\n", frame.pattern(), n, refusal);
        return SCPI_RES_ERR;
    }
    return frame.answerCharacters(answer);
}

}  // namespace

extern "C" BSP_EXPORT scpi_result_t CC_SYST_SET_STOR(scpi_t* context)
{
    return setupFileAction(
        context, __func__,
        bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory setup configuration number parameter\n",
                              "%s: parameter setup out of boundaries %u [%u-%u]\n"),
        &ParamStash::contextStore, SCPI_ERROR_STORAGE_FAULT, "Failed to store configuration");
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_SET_STOR_Q(scpi_t* context)
{
    return setupPresenceQuery(context, __func__, "%s: setup parameter out of boundaries %u [%u-%u]\n", true,
                              "setup found", "not found");
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_SET_CLE(scpi_t* context)
{
    return setupFileAction(context, __func__,
                           bsp::FrameLogs::rangeLine("%s: parameter setup out of boundaries %u [%u-%u]\n"),
                           &ParamStash::deleteSetup, SCPI_ERROR_FILE_NAME_NOT_FOUND, "Failed to erase configuration");
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_SET_CLE_Q(scpi_t* context)
{
    return setupPresenceQuery(context, __func__, "%s: setup parameter out of boundaries %u [%u-%u]\n", false,
                              "setup not found", "found");
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_SET_REC(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint32_t n = 0;
    ParamStash* stash = nullptr;
    if (!setupNumber(frame, n, bsp::FrameLogs::rangeLine("%s: parameter setup out of boundaries %u [%u-%u]\n"), stash))
        return SCPI_RES_ERR;
    FpgaControl* fpga = FpgaControl::getInstance();
    // mod_enable(MOD_ALL, false) and both scan-list disables run before in_recall is raised and
    // the stored commands are replayed.
    fpga->mod_enable(MOD_ALL, false);
    fpga->freqScanlistDisable(true);
    fpga->pattScanlistDisable(true);
    scpi_bsp_if_t* record = bsp::record();
    // Raised only for the replay and lowered before the result is looked at. CC_SYST_POW_SET
    // checks it, so a replayed power-up command cannot change the power-up choice.
    record->in_recall = true;
    const RecallResult result =
        stash->contextRecall(context, record->scpi_yaml_cmdlist,
                             std::min<uint32_t>(record->scpi_cmdlist_size, SCPI_BSP_MAX_COMMANDS), static_cast<int>(n));
    record->in_recall = false;
    switch (result) {
    case RecallResult::Done:
        return frame.finishSetting();
    case RecallResult::NotFound:
        bsp::pushError(context, SCPI_ERROR_EXECUTION_ERROR, "Setup configuration %u not found", n);
        break;
    case RecallResult::Damaged:
        bsp::pushError(context, SCPI_ERROR_EXECUTION_ERROR, "Setup configuration %u is damaged", n);
        break;
    case RecallResult::Mismatch:
        bsp::pushError(context, SCPI_ERROR_EXECUTION_ERROR,
                       "Setup configuration %u does not match the command data base", n);
        break;
    }
    // Each failing result pushes its own message first, then shares this trace line.
    BSP_LOG(LogLevel_TRACE, "%s: Failed to load configuration %u data\n", frame.pattern(), n);
    return SCPI_RES_ERR;
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_POW_SET(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint32_t n = 0;
    ParamStash* stash = nullptr;
    if (!setupNumber(frame, n,
                     bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory power setup parameter\n",
                                           "%s: parameter setup out of boundaries %u (%u-%u)\n"),
                     stash))
        return SCPI_RES_ERR;
    const scpi_bsp_if_t* record = bsp::record();
    // A recall (also the power-up recall and *RST) never changes the power-up choice.
    if (!record->in_recall && !record->in_powerup) {
        // A nonzero number selects stored setup n as the power-up setup; 0 removes the choice.
        if (n != 0) {
            const int result = stash->setPowerupSetup(static_cast<int>(n));
            // Only -1 and -3 are refused; any other value is taken as success.
            if (result == -1) {
                bsp::pushError(context, SCPI_ERROR_FILE_NAME_NOT_FOUND, "setup %u not found", n);
                BSP_LOG(LogLevel_TRACE, "%s: setup %u not found\n", frame.pattern(), n);
                return SCPI_RES_ERR;
            }
            if (result == -3) {
                bsp::pushError(context, SCPI_ERROR_SETTINGS_CONFLICT, "Failed to create powerup configuration");
                BSP_LOG(LogLevel_TRACE, "%s: Failed to create powerup config file\n", frame.pattern());
                return SCPI_RES_ERR;
            }
        } else if (!stash->rmPowerupSetup()) {
            bsp::pushError(context, SCPI_ERROR_SETTINGS_CONFLICT, "Failed to remove powerup configuration");
            BSP_LOG(LogLevel_TRACE, "%s: Failed to remove powerup config file\n", frame.pattern());
            return SCPI_RES_ERR;
        }
    }
    // n is echoed even when a recall or power-up left the choice untouched.
    return frame.finishSetting(bsp::fromUInt32(n));
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_POW_SET_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    ParamStash* stash = ParamStash::getInstance();
    // A missing stash gives -4, so it fails through the same check as any negative answer from
    // getPowerupSetup.
    const int n = stash ? stash->getPowerupSetup() : -4;
    if (n < 0) {
        bsp::pushError(context, SCPI_ERROR_FILE_NAME_NOT_FOUND, "bad powerup configuration");
        BSP_LOG(LogLevel_TRACE, "%s: reading powerup conf failed\n", frame.pattern());
        return SCPI_RES_ERR;
    }
    // Answered as an unsigned number; by this point n cannot be negative.
    return frame.answerUInt32(static_cast<uint32_t>(n));
}

namespace bsp {

// Rows give position, callback, stashing and argument kinds. Only the power-up setting is Stashed,
// and every row except 139 takes one unsigned number.
const CommandTable setupsCommands = {
    commandRow(133, BSP_CALLBACK(CC_SYST_SET_STOR), NotStashed, {kUInt32}),
    commandRow(134, BSP_CALLBACK(CC_SYST_SET_STOR_Q), NotStashed, {kUInt32}),
    commandRow(135, BSP_CALLBACK(CC_SYST_SET_CLE), NotStashed, {kUInt32}),
    commandRow(136, BSP_CALLBACK(CC_SYST_SET_CLE_Q), NotStashed, {kUInt32}),
    commandRow(137, BSP_CALLBACK(CC_SYST_SET_REC), NotStashed, {kUInt32}),
    commandRow(138, BSP_CALLBACK(CC_SYST_POW_SET), Stashed, {kUInt32}),
    commandRow(139, BSP_CALLBACK(CC_SYST_POW_SET_Q), NotStashed, {}),
};

}  // namespace bsp
