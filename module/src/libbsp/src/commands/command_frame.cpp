/*
 * Each SCPI callback builds a CommandFrame around its context, which finds the data base entry at
 * the position the parser tagged. enabled() refuses to run when that entry binds another callback,
 * the FPGA is marked bad, the entry is disabled, or more parameters wait than the entry holds. The
 * read methods take one parameter each, check numbers against the entry's limits or the caller's,
 * and on failure push an error and log a trace line. The answer and finish methods first refuse a
 * command whose register transfers failed, then write the result or update the parameter stash.
 * pushError and the from* helpers build error texts and stash values.
 */
#include "bsp/command_frame.h"

#include "bsp/command_table.h"
#include "bsp/param_stash.h"
#include "bsp_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kLogSource = "scpi_bsp_if";

void pushText(scpi_t* context, int16_t code, const char* text)
{
    // The parser keeps its own copy of the text.
    SCPI_ErrorPushEx(context, code, const_cast<char*>(text), 0);
}

}  // namespace

// A bad FPGA is tested first, so it refuses even an enabled command; a null entry counts as
// disabled.
scpi_result_t check_command_enable(scpi_t* context, const SCPI_Command_t* command)
{
    const char* pattern = command && command->get_name() ? command->get_name() : "";
    BSP_LOG(LogLevel_DEBUG, "SCPI command %s called", pattern);
    if (bsp::record()->badFpga) {
        pushText(context, SCPI_ERROR_EXECUTION_ERROR, "bad FPGA version programmed");
        BSP_LOG(LogLevel_INFO, "%s: bad FPGA version programmed. aborting\n", pattern);
        return SCPI_RES_ERR;
    }
    if (!command || !command->get_status()) {
        pushText(context, SCPI_ERROR_EXECUTION_ERROR, "command is disabled");
        BSP_LOG(LogLevel_INFO, "%s: scpi command is disable. aborting\n", pattern);
        return SCPI_RES_ERR;
    }
    return SCPI_RES_OK;
}

namespace bsp {

void pushError(scpi_t* context, int16_t code, const char* format, ...)
{
    // Texts are cut to 255 characters.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    pushText(context, code, text);
}

namespace {

// No position holds an entry there.
constexpr uint32_t kNoPosition = UINT32_MAX;

uint32_t positionOfTag(int32_t tag)
{
    // A negative tag maps to UINT32_MAX, where commandAt finds no entry, so the frame runs without
    // one.
    return tag >= 0 ? static_cast<uint32_t>(tag) : kNoPosition;
}

}  // namespace

CommandFrame::CommandFrame(scpi_t* context, const char* callback)
    : m_context(context), m_callback(callback ? callback : ""), m_position(positionOfTag(SCPI_CmdTag(context))),
      m_command(commandAt(m_position))
{}

bool CommandFrame::boundElsewhere() const
{
    // With no entry the binding is not judged here; check_command_enable then refuses it as
    // disabled. An entry with a null callback name counts as bound elsewhere.
    if (!m_command) return false;
    const char* bound = m_command->get_callback_name();
    return !bound || std::strcmp(bound, m_callback) != 0;
}

bool CommandFrame::enabled(TakesBlock block)
{
    if (boundElsewhere()) {
        // A binding or recall that hands a callback another command's entry: never run on it.
        pushText(m_context, SCPI_ERROR_EXECUTION_ERROR, "command bound to another data base entry");
        const char* bound = m_command->get_callback_name();
        BSP_LOG(LogLevel_ERROR, "%s: data base position %u binds %s. aborting\n", m_callback, m_position,
                bound ? bound : "no callback");
        return false;
    }
    // Checks run in order: binding, then FPGA and enable state, then the count of waiting
    // parameters.
    return check_command_enable(m_context, m_command) == SCPI_RES_OK && parametersFit(block);
}

bool CommandFrame::parametersFit(TakesBlock block)
{
    // A surplus parameter would otherwise be found only after the command acted.
    const size_t held = (m_command ? m_command->m_params_counter : 0) + (block == TakesBlock::Yes ? 1 : 0);
    if (SCPI_ParamUnreadCount(m_context) <= held) return true;
    pushError(m_context, SCPI_ERROR_PARAMETER_NOT_ALLOWED, "Param %zu", held);
    BSP_LOG(LogLevel_TRACE, "%s: parameter %zu not allowed\n", pattern(), held);
    return false;
}

const char* CommandFrame::pattern() const
{
    const char* name = m_command ? m_command->get_name() : nullptr;
    return name ? name : "";
}

bool CommandFrame::missing(unsigned i, const FrameLogs& logs)
{
    char text[100];
    // The queue text names the parameter when a name is given, else its index. The trace line
    // prefers the caller's own format, which takes only the pattern, then the name, then the
    // index. The result is false, so a read can return it directly.
    if (logs.name)
        std::snprintf(text, sizeof text, "Failed to retrieve param %s", logs.name);
    else
        std::snprintf(text, sizeof text, "Param %u", i);
    SCPI_ErrorUpdateEx(m_context, text, 0);
    if (logs.missing)
        BSP_LOG(LogLevel_TRACE, logs.missing, pattern());
    else if (logs.name)
        BSP_LOG(LogLevel_TRACE, "%s: Failed to retrieve a mandatory %s parameter\n", pattern(), logs.name);
    else
        BSP_LOG(LogLevel_TRACE, "%s: Failed to retrieve a mandatory parameter %u\n", pattern(), i);
    return false;
}

const SCPI_Parameter_t* CommandFrame::limitsOf(unsigned i, scpi_yaml_param_t type)
{
    const SCPI_Parameter_t* parameter =
        (m_command && i < m_command->m_params_counter && i < MAX_SCPI_PARAMS) ? m_command->m_parameters[i] : nullptr;
    // A double parameter also accepts an entry of type PVT_DOUBLEFLOAT_UL.
    const bool sameType = parameter && (parameter->get_type() == type ||
                                        (type == PVT_DOUBLEFLOAT && parameter->get_type() == PVT_DOUBLEFLOAT_UL));
    if (!sameType) {
        // The start-up check refuses such a data base; never guess limits.
        pushError(m_context, SCPI_ERROR_EXECUTION_ERROR, "Param %u has no limits of its type in the data base", i);
        BSP_LOG(LogLevel_ERROR, "%s: data base entry %u lacks parameter %u of type %d\n", pattern(), m_position, i,
                static_cast<int>(type));
        return nullptr;
    }
    return parameter;
}

namespace {

// Queue text and log line of a refused value in the format of its type.
struct RangeFormats {
    const char* text;
    const char* log;
};
// Unsigned 32-bit values print with %u, 64-bit values with %llu (hence the Wide alias in the
// readers), and floats through %f as doubles.
constexpr RangeFormats kUInt32Formats{"Param %u [%u - %u]", "%s: parameter %u out of boundaries %u (%u - %u)\n"};
constexpr RangeFormats kUInt64Formats{"Param %u [%llu - %llu]",
                                      "%s: parameter %u out of boundaries %llu (%llu - %llu)\n"};
constexpr RangeFormats kDoubleFormats{"Param %u [%g - %g]", "%s: parameter %u out of boundaries %g (%g - %g)\n"};
constexpr RangeFormats kFloatFormats{"Param %u [%f - %f]", "%s: parameter %u out of boundaries %f (%f - %f)\n"};

// The limits check of every numeric type (V is uint32_t, unsigned long long or double; floats
// compare exactly as doubles). Written so that NaN fails too.
template <typename V>
bool inRange(scpi_t* context, const char* pattern, unsigned i, V value, V min, V max, const RangeFormats& formats,
             const FrameLogs& logs)
{
    // NaN fails both comparisons, so it is refused. For example, a uint32 value of 7 with limits 0
    // to 5 at index 1 pushes "Param 1 [0 - 5]".
    if (min <= value && value <= max) return true;
    char text[100];
    // A caller's rangeText gets the index, min and max; a name alone gives a text without numbers.
    if (logs.rangeText)
        std::snprintf(text, sizeof text, logs.rangeText, i, min, max);
    else if (logs.name)
        std::snprintf(text, sizeof text, "param %s out of boundaries", logs.name);
    else
        std::snprintf(text, sizeof text, formats.text, i, min, max);
    pushText(context, SCPI_ERROR_DATA_OUT_OF_RANGE, text);
    if (logs.range)
        BSP_LOG(LogLevel_TRACE, logs.range, pattern, value, min, max);
    else if (logs.name)
        BSP_LOG(LogLevel_TRACE, "%s: parameter %s out of boundaries\n", pattern, logs.name);
    else
        BSP_LOG(LogLevel_TRACE, formats.log, pattern, i, value, min, max);
    return false;
}

}  // namespace

FrameLogs FrameLogs::lines(const char* missing, const char* range, const char* rangeText)
{
    FrameLogs logs;
    logs.missing = missing;
    logs.range = range;
    logs.rangeText = rangeText;
    return logs;
}

FrameLogs FrameLogs::rangeLine(const char* range)
{
    // Only a custom log line for out-of-range values; the other texts stay at their defaults.
    return lines(nullptr, range);
}

FrameLogs FrameLogs::named(const char* name, const char* rangeText, const char* range)
{
    FrameLogs logs;
    logs.name = name;
    logs.rangeText = rangeText;
    logs.range = range;
    return logs;
}

bool CommandFrame::readBool(unsigned i, bool& value, const FrameLogs& logs)
{
    scpi_bool_t v = false;
    // Bools consult no limits from the entry.
    if (!SCPI_ParamBool(m_context, &v, true)) return missing(i, logs);
    value = v;
    return true;
}

bool CommandFrame::readUInt32(unsigned i, uint32_t& value, const FrameLogs& logs)
{
    uint32_t v = 0;
    // The value is read from the parser before the limits are looked up, so a missing parameter is
    // reported as missing, not as lacking limits. The output changes only on success.
    if (!SCPI_ParamUInt32(m_context, &v, true)) return missing(i, logs);
    const SCPI_Parameter_t* limits = limitsOf(i, PVT_U_INTEGER);
    if (!limits || !inRange(m_context, pattern(), i, v, limits->get_min_val().uval32, limits->get_max_val().uval32,
                            kUInt32Formats, logs))
        return false;
    value = v;
    return true;
}

bool CommandFrame::readUInt32Within(unsigned i, uint32_t& value, uint32_t min, uint32_t max, const FrameLogs& logs)
{
    uint32_t v = 0;
    if (!SCPI_ParamUInt32(m_context, &v, true)) return missing(i, logs);
    // The entry must still hold a parameter of this type, but the caller's bounds replace its
    // limits.
    if (!limitsOf(i, PVT_U_INTEGER) || !inRange(m_context, pattern(), i, v, min, max, kUInt32Formats, logs))
        return false;
    value = v;
    return true;
}

bool CommandFrame::readUInt64(unsigned i, uint64_t& value, const FrameLogs& logs)
{
    uint64_t v = 0;
    if (!SCPI_ParamUInt64(m_context, &v, true)) return missing(i, logs);
    const SCPI_Parameter_t* limits = limitsOf(i, PVT_UL_INTEGER);
    using Wide = unsigned long long;  // printed with %llu
    if (!limits || !inRange<Wide>(m_context, pattern(), i, v, limits->get_min_val().uval64,
                                  limits->get_max_val().uval64, kUInt64Formats, logs))
        return false;
    value = v;
    return true;
}

bool CommandFrame::readUInt64Within(unsigned i, uint64_t& value, uint64_t min, uint64_t max, const FrameLogs& logs)
{
    uint64_t v = 0;
    if (!SCPI_ParamUInt64(m_context, &v, true)) return missing(i, logs);
    using Wide = unsigned long long;  // printed with %llu
    if (!limitsOf(i, PVT_UL_INTEGER) || !inRange<Wide>(m_context, pattern(), i, v, min, max, kUInt64Formats, logs))
        return false;
    value = v;
    return true;
}

bool CommandFrame::readDouble(unsigned i, double& value, const FrameLogs& logs)
{
    double v = 0;
    if (!SCPI_ParamDouble(m_context, &v, true)) return missing(i, logs);
    const SCPI_Parameter_t* limits = limitsOf(i, PVT_DOUBLEFLOAT);
    if (!limits || !inRange(m_context, pattern(), i, v, limits->get_min_val().dval, limits->get_max_val().dval,
                            kDoubleFormats, logs))
        return false;
    value = v;
    return true;
}

bool CommandFrame::readDoubleWithin(unsigned i, double& value, double min, double max, const FrameLogs& logs)
{
    double v = 0;
    if (!SCPI_ParamDouble(m_context, &v, true)) return missing(i, logs);
    if (!limitsOf(i, PVT_DOUBLEFLOAT) || !inRange(m_context, pattern(), i, v, min, max, kDoubleFormats, logs))
        return false;
    value = v;
    return true;
}

bool CommandFrame::readFloat(unsigned i, float& value, const FrameLogs& logs)
{
    float v = 0;
    if (!SCPI_ParamFloat(m_context, &v, true)) return missing(i, logs);
    const SCPI_Parameter_t* limits = limitsOf(i, PVT_FLOAT);
    // Float values and limits widen to double without rounding, so the comparison matches a float
    // comparison.
    if (!limits || !inRange<double>(m_context, pattern(), i, v, limits->get_min_val().fval, limits->get_max_val().fval,
                                    kFloatFormats, logs))
        return false;
    value = v;
    return true;
}

bool CommandFrame::readFloatWithin(unsigned i, float& value, float min, float max, const FrameLogs& logs)
{
    float v = 0;
    if (!SCPI_ParamFloat(m_context, &v, true)) return missing(i, logs);
    if (!limitsOf(i, PVT_FLOAT) || !inRange<double>(m_context, pattern(), i, v, min, max, kFloatFormats, logs))
        return false;
    value = v;
    return true;
}

bool CommandFrame::readChoice(unsigned i, const scpi_choice_def_t* choices, int32_t& tag, const FrameLogs& logs)
{
    int32_t v = 0;
    // The parser matches against the callback's own list; checkCommandDb compares the data base's
    // list with it.
    if (!SCPI_ParamChoice(m_context, choices, &v, true)) return missing(i, logs);
    tag = v;
    return true;
}

bool CommandFrame::readText(unsigned i, char* buffer, size_t size, const FrameLogs& logs)
{
    size_t copied = 0;
    if (!SCPI_ParamCopyText(m_context, buffer, size, &copied, true)) return missing(i, logs);
    return true;
}

void CommandFrame::setCurrentValue(unsigned i, scpi_yaml_boundval_t value)
{
    // Ignored when there is no entry or no parameter at that index.
    if (m_command && i < m_command->m_params_counter && i < MAX_SCPI_PARAMS && m_command->m_parameters[i])
        m_command->m_parameters[i]->set_boundary(CURRENT_VAL, value);
}

bool CommandFrame::readBlock(const uint8_t*& data, size_t& length, const char* failedText)
{
    const char* bytes = nullptr;
    size_t len = 0;
    // A null or empty block is refused, as is a failed read.
    if (!SCPI_ParamArbitraryBlock(m_context, &bytes, &len, true) || !bytes || len == 0) {
        // An empty block is well formed, so the parser pushed nothing: the update pushes then.
        SCPI_ErrorUpdateEx(m_context, failedText, 0);
        BSP_LOG(LogLevel_TRACE, "%s: data %s, data_len = %zu. aborting.\n", pattern(), bytes ? "ok" : "null", len);
        return false;
    }
    data = reinterpret_cast<const uint8_t*>(bytes);
    length = len;
    return true;
}

bool CommandFrame::transferFailed()
{
    if (!m_transfers.failed()) return false;
    // The details shown are those of the last failure recorded on this thread; the address prints
    // as at least five hex digits.
    const TransferFailures& last = threadTransferFailures();
    pushText(m_context, SCPI_ERROR_EXECUTION_ERROR, "register transfer failed");
    BSP_LOG(LogLevel_ERROR, "%s: register transfer failed (%s 0x%05x: %d)\n", pattern(), last.write ? "write" : "read",
            last.address, last.result);
    return true;
}

scpi_result_t CommandFrame::finishSetting(scpi_yaml_boundval_t value, unsigned paramIndex)
{
    if (transferFailed()) return SCPI_RES_ERR;
    ParamStash* stash = ParamStash::getInstance();
    // During a recall the stash is updated but its result is ignored, and the setting succeeds.
    if (record()->in_recall) {
        // The stash keeps the value applied, which a recall may force (the output in MANUAL).
        if (stash) stash->updateParamStash(m_position, paramIndex, value);
        return SCPI_RES_OK;
    }
    // Outside a recall, a missing stash or a refused update fails the command without pushing an
    // error here.
    if (stash && stash->updateParamStash(m_position, paramIndex, value)) return SCPI_RES_OK;
    return SCPI_RES_ERR;
}

scpi_result_t CommandFrame::finishSetting()
{
    // Used by settings that keep nothing in the stash.
    return transferFailed() ? SCPI_RES_ERR : SCPI_RES_OK;
}

template <typename Write>
scpi_result_t CommandFrame::answer(Write write, int16_t code)
{
    // A value read through a failed transfer is not the hardware's: it is never answered.
    if (transferFailed()) return SCPI_RES_ERR;
    // A write that reports zero characters counts as a failed copy and pushes the caller's code.
    if (write() > 0) return SCPI_RES_OK;
    pushText(m_context, code, "copy data out failed");
    BSP_LOG(LogLevel_TRACE, "%s: Failed to copy output data\n", pattern());
    return SCPI_RES_ERR;
}

scpi_result_t CommandFrame::answerBool(bool value, int16_t code)
{
    return answer([&] { return SCPI_ResultBool(m_context, value); }, code);
}

scpi_result_t CommandFrame::answerInt32(int32_t value, int16_t code)
{
    return answer([&] { return SCPI_ResultInt32(m_context, value); }, code);
}

scpi_result_t CommandFrame::answerUInt32(uint32_t value, int16_t code)
{
    return answer([&] { return SCPI_ResultUInt32Base(m_context, value, 10); }, code);
}

scpi_result_t CommandFrame::answerUInt64(uint64_t value, int16_t code)
{
    return answer([&] { return SCPI_ResultUInt64Base(m_context, value, 10); }, code);
}

// The same unsigned 32-bit value, written in base 16.
scpi_result_t CommandFrame::answerHex(uint32_t value, int16_t code)
{
    return answer([&] { return SCPI_ResultUInt32Base(m_context, value, 16); }, code);
}

scpi_result_t CommandFrame::answerFloat(float value, int16_t code)
{
    return answer([&] { return SCPI_ResultFloat(m_context, value); }, code);
}

scpi_result_t CommandFrame::answerDouble(double value, int16_t code)
{
    return answer([&] { return SCPI_ResultDouble(m_context, value); }, code);
}

scpi_result_t CommandFrame::answerCharacters(std::string_view text, int16_t code)
{
    return answer([&] { return SCPI_ResultCharacters(m_context, text.data(), text.size()); }, code);
}

scpi_result_t CommandFrame::answerText(const char* text, int16_t code)
{
    return answer([&] { return SCPI_ResultText(m_context, text); }, code);
}

scpi_result_t CommandFrame::answerBlock(const void* data, size_t length)
{
    if (transferFailed()) return SCPI_RES_ERR;
    // Blocks always push SCPI_ERROR_TOO_MUCH_DATA on a failed copy.
    if (SCPI_ResultArbitraryBlock(m_context, data, length) > 0) return SCPI_RES_OK;
    pushText(m_context, SCPI_ERROR_TOO_MUCH_DATA, "copy binary data out failed");
    BSP_LOG(LogLevel_TRACE, "%s: copy binary data out failed\n", pattern());
    return SCPI_RES_ERR;
}

scpi_result_t CommandFrame::answerNothing()
{
    return transferFailed() ? SCPI_RES_ERR : SCPI_RES_OK;
}

scpi_yaml_boundval_t fromBool(bool value)
{
    // v{} zero-initialises the union before one member is set.
    scpi_yaml_boundval_t v{};
    v.bval = value;
    return v;
}

scpi_yaml_boundval_t fromUInt32(uint32_t value)
{
    scpi_yaml_boundval_t v{};
    v.uval32 = value;
    return v;
}

scpi_yaml_boundval_t fromUInt64(uint64_t value)
{
    scpi_yaml_boundval_t v{};
    v.uval64 = value;
    return v;
}

scpi_yaml_boundval_t fromDouble(double value)
{
    scpi_yaml_boundval_t v{};
    v.dval = value;
    return v;
}

scpi_yaml_boundval_t fromFloat(float value)
{
    scpi_yaml_boundval_t v{};
    v.fval = value;
    return v;
}

scpi_yaml_boundval_t fromChoiceName(const char* name)
{
    scpi_yaml_boundval_t v{};
    v.str = const_cast<char*>(name);  // copied by the stash
    return v;
}

scpi_result_t refuseUnbuilt(scpi_t* context, const char* callback)
{
    CommandFrame frame(context, callback);
    // enabled() pushes its own error when it refuses; only an entry that would pass gets "command
    // is disabled". So one error is pushed either way, and the result is always an error.
    if (frame.enabled()) pushText(context, SCPI_ERROR_EXECUTION_ERROR, "command is disabled");
    return SCPI_RES_ERR;
}

}  // namespace bsp
