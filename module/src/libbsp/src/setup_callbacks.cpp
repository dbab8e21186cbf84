// Stored setups and the power-up setup: SYSTem:SETup:STORe, :CLEar, :RECall (with their
// queries) and SYSTem:POWerup:SETup.
#include "bsp_log.h"
#include "command_frame.h"
#include "controller_hooks.h"
#include "param_stash.h"

#include <cstring>

namespace {

constexpr const char* kLogSource = "param_stash";

// Data base positions of the seven commands; each handler hands its own position to CommandFrame.
enum : uint32_t {
    POS_SYST_SET_STOR = 133,
    POS_SYST_SET_STOR_Q = 134,
    POS_SYST_SET_CLE = 135,
    POS_SYST_SET_CLE_Q = 136,
    POS_SYST_SET_REC = 137,
    POS_SYST_POW_SET = 138,
    POS_SYST_POW_SET_Q = 139,
};

// The frame with the setup number read; null stash (logged) fails the command.
bool setupNumber(bsp::CommandFrame& frame, uint32_t& n, const bsp::FrameLogs& logs, ParamStash*& stash)
{
    // A disabled frame or a failed read returns false with nothing pushed here; readUInt32
    // receives the log formats for a missing or out-of-range number.
    if (!frame.enabled() || !frame.readUInt32(0, n, logs)) return false;
    // The stash is looked up only after the number has been read, so a bad parameter is reported
    // ahead of a missing stash.
    stash = ParamStash::getInstance();
    if (!stash) {
        bsp::pushError(frame.context(), SCPI_ERROR_EXECUTION_ERROR, "setup storage unavailable");
        return false;
    }
    return true;
}

// Store or clear setup n; a failure pushes `code` with "<failure> <n>".
scpi_result_t setupFileAction(scpi_t* context, uint32_t position, const bsp::FrameLogs& logs,
                              bool (ParamStash::*action)(int), int16_t code, const char* failure)
{
    bsp::CommandFrame frame(context, position);
    uint32_t n = 0;
    ParamStash* stash = nullptr;
    if (!setupNumber(frame, n, logs, stash)) return SCPI_RES_ERR;
    // Calls the given member, contextStore or deleteSetup, with the number converted to int.
    if (!(stash->*action)(static_cast<int>(n))) {
        // Example: if storing setup 3 fails, the storage fault is pushed with "Failed to store
        // configuration 3".
        bsp::pushError(context, code, "%s %u", failure, n);
        BSP_LOG(LogLevel_TRACE, "%s: %s %u\n", frame.pattern(), failure, n);
        return SCPI_RES_ERR;
    }
    return frame.finishSetting();
}

// Answers `answer` when the presence of setup n is `expected`; otherwise -600 with
// "setup file <n> <refusal>".
scpi_result_t setupPresenceQuery(scpi_t* context, uint32_t position, const char* rangeLog, bool expected,
                                 const char* answer, const char* refusal)
{
    bsp::CommandFrame frame(context, position);
    uint32_t n = 0;
    ParamStash* stash = nullptr;
    // Only the out-of-range format is given, so nothing is logged for a missing number.
    if (!setupNumber(frame, n, {nullptr, rangeLog}, stash)) return SCPI_RES_ERR;
    // Example: STOR? answers "setup found" when setup 3 is present and pushes "setup file 3 not
    // found" when it is absent. CLE? passes expected as false and answers the reverse way.
    if (stash->check_if_setup_exists(static_cast<int>(n)) != expected) {
        bsp::pushError(context, SCPI_ERROR_USER_REQUEST, "setup file %u %s", n, refusal);
        BSP_LOG(LogLevel_TRACE, "%s: setup file %u %s\n", frame.pattern(), n, refusal);
        return SCPI_RES_ERR;
    }
    return frame.finishQuery(SCPI_ResultCharacters(context, answer, std::strlen(answer)));
}

}  // namespace

extern "C" BSP_EXPORT scpi_result_t CC_SYST_SET_STOR(scpi_t* context)
{
    return setupFileAction(context, POS_SYST_SET_STOR,
                           {"%s: Failed to retrieve a mandatory setup configuration number parameter\n",
                            "%s: parameter setup out of boundaries %u [%u-%u]\n"},
                           &ParamStash::contextStore, SCPI_ERROR_STORAGE_FAULT, "Failed to store configuration");
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_SET_STOR_Q(scpi_t* context)
{
    return setupPresenceQuery(context, POS_SYST_SET_STOR_Q, "%s: setup parameter out of boundaries %u [%u-%u]\n", true,
                              "setup found", "not found");
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_SET_CLE(scpi_t* context)
{
    return setupFileAction(context, POS_SYST_SET_CLE, {nullptr, "%s: parameter setup out of boundaries %u [%u-%u]\n"},
                           &ParamStash::deleteSetup, SCPI_ERROR_FILE_NAME_NOT_FOUND, "Failed to erase configuration");
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_SET_CLE_Q(scpi_t* context)
{
    return setupPresenceQuery(context, POS_SYST_SET_CLE_Q, "%s: setup parameter out of boundaries %u [%u-%u]\n", false,
                              "setup not found", "found");
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_SET_REC(scpi_t* context)
{
    bsp::CommandFrame frame(context, POS_SYST_SET_REC);
    uint32_t n = 0;
    ParamStash* stash = nullptr;
    if (!setupNumber(frame, n, {nullptr, "%s: parameter setup out of boundaries %u [%u-%u]\n"}, stash))
        return SCPI_RES_ERR;
    // The controller is stopped before in_recall is set and before any stored command is replayed.
    bsp::controller::stopForRecall();
    scpi_bsp_if_t* record = bsp::record();
    // in_recall is raised only around contextRecall and lowered before the result is examined,
    // whatever it is. CC_SYST_POW_SET reads it to leave the power-up choice alone during the
    // replay.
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
    // Every result other than Done pushes its own message and then reaches this single trace line.
    BSP_LOG(LogLevel_TRACE, "%s: Failed to load configuration %u data\n", frame.pattern(), n);
    return SCPI_RES_ERR;
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_POW_SET(scpi_t* context)
{
    bsp::CommandFrame frame(context, POS_SYST_POW_SET);
    uint32_t n = 0;
    ParamStash* stash = nullptr;
    if (!setupNumber(frame, n,
                     {"%s: Failed to retrieve a mandatory power setup parameter\n",
                      "%s: parameter setup out of boundaries %u (%u-%u)\n"},
                     stash))
        return SCPI_RES_ERR;
    const scpi_bsp_if_t* record = bsp::record();
    // A recall (also the power-up recall and *RST) never changes the power-up choice.
    if (!record->in_recall && !record->in_powerup) {
        // A number of 0 clears the power-up choice; any other number selects that stored setup.
        if (n != 0) {
            const int result = stash->setPowerupSetup(static_cast<int>(n));
            // Only -1 and -3 are refused; any other result counts as success.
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
        } else {
            stash->rmPowerupSetup();
        }
    }
    // The answer carries n even when a recall left the choice unchanged.
    return frame.finishSetting(bsp::fromUInt32(n));
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_POW_SET_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, POS_SYST_POW_SET_Q);
    if (!frame.enabled()) return SCPI_RES_ERR;
    ParamStash* stash = ParamStash::getInstance();
    // A missing stash gives -4, so it takes the same path as any negative answer from
    // getPowerupSetup.
    const int n = stash ? stash->getPowerupSetup() : -4;
    if (n < 0) {
        bsp::pushError(context, SCPI_ERROR_FILE_NAME_NOT_FOUND, "bad powerup configuration");
        BSP_LOG(LogLevel_TRACE, "%s: reading powerup conf failed\n", frame.pattern());
        return SCPI_RES_ERR;
    }
    // Answered as an unsigned decimal number.
    return frame.finishQuery(SCPI_ResultUInt32Base(context, static_cast<uint32_t>(n), 10));
}
