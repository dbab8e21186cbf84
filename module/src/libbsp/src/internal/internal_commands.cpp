// Internal log, restore mode and board information: the commands of positions 188-196; their data
// base fragment: module/conf/db/188-196-internal.yaml.
#include "DeviceConfig.h"
#include "bsp/command_frame.h"
#include "bsp/fpga_control.h"
#include "bsp/fs_utils.h"
#include "bsp/param_stash.h"
#include "bsp/reply_text.h"
#include "bsp_log.h"
#include "commands/group_tables.h"

#include <cstring>
#include <vector>

namespace {

constexpr const char* kLogSource = "scpi_bsp_if";

// The module logger's levels from LogLevel_TRACE to LogLevel_ERROR.
const scpi_choice_def_t kLogLevels[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {nullptr, -1}};
// MANUAL and 0 share tag 0, and AUTO and 1 share tag 1. SCPI_ChoiceToName gives the first name of
// a tag, so answers are MANUAL or AUTO.
const scpi_choice_def_t kRestoreModes[] = {{"MANUAL", 0}, {"AUTO", 1}, {"0", 0}, {"1", 1}, {nullptr, -1}};

// A log file larger than this is not copied into memory.
constexpr long kMaxLogExport = 64L * 1024 * 1024;

// This gives null for a tag not in the table, which keepPowerUpChoice logs as a value without a
// name.
const char* choiceName(const scpi_choice_def_t* choices, int32_t tag)
{
    const char* name = nullptr;
    return SCPI_ChoiceToName(choices, tag, &name) ? name : nullptr;
}

// During the power-up recall (and *RST) a setting whose value lives outside the stash takes
// that value: its choice name becomes the data base default of its parameter and is stashed.
bool keepPowerUpChoice(const bsp::CommandFrame& frame, const char* name)
{
    // Only the first parameter of the command at this frame's position is changed: its table
    // default and its stash slot 0.
    SCPI_Command_t* command = bsp::commandAt(frame.position());
    SCPI_Parameter_t* parameter = command && command->m_params_counter > 0 ? command->m_parameters[0] : nullptr;
    ParamStash* stash = ParamStash::getInstance();
    if (!name || !parameter || !stash) {
        BSP_LOG(LogLevel_WARN, "%s: power-up value %s not kept", frame.pattern(), name ? name : "without a name");
        return false;
    }
    // The table default and the stash entry receive the same converted choice name.
    parameter->set_boundary(DEFAULT_VAL, bsp::fromChoiceName(name));
    return stash->updateParamStash(frame.position(), 0, bsp::fromChoiceName(name));
}

// Releases the logger's exported copy on every path.
struct ExportRelease {
    ~ExportRelease() { logger_releaseExportedLogFile(); }
};

}  // namespace

extern "C" BSP_EXPORT scpi_result_t CC_INT_LOG_STAT(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    int32_t level = 0;
    // The choice is read and checked even during power-up, so a bad level fails before the
    // override below.
    if (!frame.enabled() || !frame.readChoice(0, kLogLevels, level, bsp::FrameLogs::named("level")))
        return SCPI_RES_ERR;
    scpi_bsp_if_t* record = bsp::record();
    if (record->in_powerup) {
        // At power-up the level follows LOGGER_LEVEL, whatever a setup stored.
        level = record->logLevel;
        keepPowerUpChoice(frame, choiceName(kLogLevels, level));
    }
    // The level takes effect before the setting finishes. At power-up that is the logger's level;
    // otherwise it is the parameter.
    FpgaControl::getInstance()->setLogLevel(level);
    return frame.finishSetting(bsp::fromChoiceName(choiceName(kLogLevels, level)));
}

extern "C" BSP_EXPORT scpi_result_t CC_INT_LOG_STAT_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    return frame.answerInt32(FpgaControl::getInstance()->getLogLevel());
}

extern "C" BSP_EXPORT scpi_result_t CC_INT_LOG_COUNT_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    return frame.answerInt32(logger_getLogFilesCount());
}

extern "C" BSP_EXPORT scpi_result_t CC_INT_LOG_RETR_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint32_t index = 0;
    if (!frame.enabled() || !frame.readUInt32(0, index, bsp::FrameLogs::named("logIndex"))) return SCPI_RES_ERR;

    char path[256] = {};
    // The index is cut to 8 bits, so 256 selects the same file as 0.
    const long size = logger_exportLogFileByIndex(static_cast<uint8_t>(index), path);
    // This is declared after the export call, so the exported copy is released on every return
    // below, including the not-found one.
    ExportRelease release;
    // A size below 1 covers both a failed export and an empty file.
    if (size < 1) {
        bsp::pushError(context, SCPI_ERROR_FILE_NAME_NOT_FOUND, "log file %s not found", path);
        BSP_LOG(LogLevel_TRACE, "%s: log file %s not found", frame.pattern(), path);
        return SCPI_RES_ERR;
    }
    std::vector<uint8_t> buffer;
    // A file over 64 MiB leaves buffer empty and gets the out-of-memory error below.
    if (size <= kMaxLogExport) buffer.resize(static_cast<size_t>(size));
    if (buffer.empty()) {
        bsp::pushError(context, SCPI_ERROR_OUT_OF_MEMORY_FOR_REQ_OP, "buffer allocation failed");
        BSP_LOG(LogLevel_TRACE, "%s: Failed to allocate buffer memory. Aborting", frame.pattern());
        return SCPI_RES_ERR;
    }
    const auto length = static_cast<uint32_t>(buffer.size());
    // The read fails if the file no longer fits in length bytes.
    if (!FSUtils::readBufferFromFile(path, buffer.data(), length)) {
        bsp::pushError(context, SCPI_ERROR_USER_REQUEST, "failed to read %s logfile", path);
        BSP_LOG(LogLevel_TRACE, "%s: log file %s not found", frame.pattern(), path);
        return SCPI_RES_ERR;
    }
    // The header carrying the full length goes out before any data. A zero return stops the reply.
    if (SCPI_ResultArbitraryBlockHeader(context, length) == 0) {
        bsp::pushError(context, SCPI_ERROR_INVALID_BLOCK_DATA, "copy binary header failed");
        BSP_LOG(LogLevel_TRACE, "%s: copy binary header failed", frame.pattern());
        return SCPI_RES_ERR;
    }
    // Data may be taken in parts. The loop sends from the current offset until all length bytes
    // are out, and a zero take ends the reply with an error.
    for (size_t sent = 0; sent < length;) {
        const size_t taken = SCPI_ResultArbitraryBlockData(context, buffer.data() + sent, length - sent);
        if (taken == 0) {
            bsp::pushError(context, SCPI_ERROR_TOO_MUCH_DATA, "copy binary data out failed");
            BSP_LOG(LogLevel_TRACE, "%s: copy binary data out failed", frame.pattern());
            return SCPI_RES_ERR;
        }
        sent += taken;
    }
    return SCPI_RES_OK;
}

extern "C" BSP_EXPORT scpi_result_t CC_INT_LOG_FLUSH(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    logger_flushAndSync();
    return frame.finishSetting();
}

extern "C" BSP_EXPORT scpi_result_t CC_INT_OUTP_REST_MODE(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    int32_t mode = 0;
    if (!frame.enabled() || !frame.readChoice(0, kRestoreModes, mode, bsp::FrameLogs::named("mode")))
        return SCPI_RES_ERR;
    FpgaControl* controller = FpgaControl::getInstance();
    if (bsp::record()->in_powerup) {
        // The mode lives in rt_config.txt: the power-up recall takes it from there and saves
        // nothing, so a restart keeps what the user chose and does not rewrite the file.
        keepPowerUpChoice(frame, choiceName(kRestoreModes, controller->getPwrOnRecall() ? 1 : 0));
        // This path returns without setPwrOnRecall or finishSetting, and the mode read above is
        // not used.
        return SCPI_RES_OK;
    }
    // false means the mode was not stored permanently, and the setting is not finished.
    if (!controller->setPwrOnRecall(mode != 0)) {
        bsp::pushError(context, SCPI_ERROR_USER_REQUEST, "Failed to set mode permanently");
        BSP_LOG(LogLevel_TRACE, "%s: Failed to set mode permanently", frame.pattern());
        return SCPI_RES_ERR;
    }
    return frame.finishSetting(bsp::fromChoiceName(choiceName(kRestoreModes, mode)));
}

extern "C" BSP_EXPORT scpi_result_t CC_INT_OUTP_REST_MODE_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    // The answer is MANUAL or AUTO, the first names of tags 0 and 1.
    const char* mode = choiceName(kRestoreModes, FpgaControl::getInstance()->getPwrOnRecall() ? 1 : 0);
    return frame.answerText(mode, SCPI_ERROR_USER_REQUEST);
}

extern "C" BSP_EXPORT scpi_result_t CC_INT_INF_RFR_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    // A missing key gives null and an error. Otherwise the text is escaped before it is written.
    const char* revision = DeviceConfig::getInstance()->getValue(KEY_RFREV);
    if (!revision) {
        bsp::pushError(context, SCPI_ERROR_USER_REQUEST, "Failed to get RF card revision");
        BSP_LOG(LogLevel_TRACE, "%s: Failed to get RF card revision\n", frame.pattern());
        return SCPI_RES_ERR;
    }
    return frame.answerCharacters(bsp::escaped(revision));
}

extern "C" BSP_EXPORT scpi_result_t CC_INT_INF_DIG_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    // An empty catalogue number writes nothing, which is this query's failure. It comes from
    // calib_info.txt, written outside the module.
    const char* number = FpgaControl::getInstance()->getDigiCatNo();
    return frame.answerCharacters(bsp::escaped(number), SCPI_ERROR_USER_REQUEST);
}

// Each row ties a position to its callback and parameter kind. Only the two settings, 188 and 193,
// are marked Stashed.
const bsp::CommandTable bsp::internalCommands = {
    bsp::commandRow(188, BSP_CALLBACK(CC_INT_LOG_STAT), bsp::Stashed, {bsp::choiceOf(kLogLevels)}),
    bsp::commandRow(189, BSP_CALLBACK(CC_INT_LOG_STAT_Q), bsp::NotStashed, {}),
    bsp::commandRow(190, BSP_CALLBACK(CC_INT_LOG_COUNT_Q), bsp::NotStashed, {}),
    bsp::commandRow(191, BSP_CALLBACK(CC_INT_LOG_RETR_Q), bsp::NotStashed, {bsp::kUInt32}),
    bsp::commandRow(192, BSP_CALLBACK(CC_INT_LOG_FLUSH), bsp::NotStashed, {}),
    bsp::commandRow(193, BSP_CALLBACK(CC_INT_OUTP_REST_MODE), bsp::Stashed, {bsp::choiceOf(kRestoreModes)}),
    bsp::commandRow(194, BSP_CALLBACK(CC_INT_OUTP_REST_MODE_Q), bsp::NotStashed, {}),
    bsp::commandRow(195, BSP_CALLBACK(CC_INT_INF_RFR_Q), bsp::NotStashed, {}),
    bsp::commandRow(196, BSP_CALLBACK(CC_INT_INF_DIG_Q), bsp::NotStashed, {}),
};
