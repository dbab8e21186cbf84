// Pulse and pulse pattern: the commands of positions 79-94; their data base fragment:
// module/conf/db/079-094-pulse-pattern.yaml.
//
// Pattern step numbers count from 1 (the engine's index + 1). Only the pulse settings are
// stashed; the pattern table and its state are not.
#include "bsp/command_frame.h"
#include "bsp/fpga_control.h"
#include "bsp_log.h"
#include "commands/controller_query.h"
#include "commands/group_tables.h"
#include "pulse_pattern/pattern_entry.h"
#include "pulse_pattern/pattern_load.h"

#include <modutils.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

namespace {

// Turns the pulse and pattern commands into FpgaControl calls, and their results into answers or
// queued errors. Each setter opens a CommandFrame and stops if the frame is not enabled or a
// parameter fails its data base check. It then calls the controller and maps the result code
// either to finishSetting or to a pushed error with a log line. Pattern blocks pass through
// patternRecordsFit, using the limits the data base gives entry 91, before loadPulsePatternList
// runs. The table at the end binds each callback to its data base position and marks whether its
// value is stashed.
const char* const kLogSource = "scpi_bsp_if";

// Choice table for the pulse source: readChoice returns a tag from it and SCPI_ChoiceToName maps
// the tag back to its name; the nullptr row ends the table.
const scpi_choice_def_t kSources[] = {
    {"INTernal", CLK_SOURCE_INTERNAL}, {"EXTernal", CLK_SOURCE_EXTERNAL}, {nullptr, -1}};

const char* const kMissingEnable = "%s: Failed to retrieve a mandatory enable parameter\n";
const char* const kMissingStep = "%s: Failed to retrieve a mandatory step parameter\n";
const char* const kWidthText = "pulse width must be shorter than the pulse period";
const char* const kFullText = "pattern list is full";

// The length is taken with strlen, so `text` must end in a null byte.
void pushText(scpi_t* context, int16_t code, const char* text)
{
    SCPI_ErrorPushEx(context, code, const_cast<char*>(text), std::strlen(text));
}

// -221 with the text and a warning naming the command.
scpi_result_t conflict(scpi_t* context, const bsp::CommandFrame& frame, const char* text, const char* log)
{
    pushText(context, SCPI_ERROR_SETTINGS_CONFLICT, text);
    BSP_LOG(LogLevel_WARN, log, frame.pattern());
    return SCPI_RES_ERR;
}

// A pulse setting after the controller took it: stashed, or the reason it was refused.
scpi_result_t finishPulseSetting(bsp::CommandFrame& frame, int result, scpi_yaml_boundval_t value)
{
    // ERR_OUT_OF_RANGE comes from changePulse when the pulse does not fit. Every other failure is
    // reported as a full list, matching the ERR_MEMORY that changePulse returns when the one-step
    // pulse table cannot be stored.
    if (result == ERR_OUT_OF_RANGE)
        return conflict(frame.context(), frame, kWidthText, "%s: pulse width must be shorter than the pulse period\n");
    if (result != ERR_OK) return conflict(frame.context(), frame, kFullText, "%s: pattern list is full\n");
    // On success the value the command sent is stashed, for the pulse rows marked Stashed in the
    // table below.
    return frame.finishSetting(value);
}

// The step definition, whose ranges hold for the steps of a block or stored file too.
constexpr uint32_t kStepDefinition = 91;

// One checked field of a step: its parameter of the step definition and where a step holds it.
struct StepField {
    // Index into the step definition's parameters. Parameter 0 is the step number, so 1-3 are on
    // time, off time and repetitions, in the order row 91 of the table declares them.
    unsigned param;
    // The field's name as it appears in the queued error and the log line.
    const char* name;
    // Reads the field from a decoded step as a double, so seconds and counts are compared the same
    // way.
    double (*of)(const stPatternReq_t& step);
};

// The step number, parameter 0, is not among these; a record's number is checked only by
// pulsePatternStepUpdate when it is loaded.
const StepField kCheckedFields[] = {
    {1, "on time", [](const stPatternReq_t& s) { return s.onTime; }},
    {2, "off time", [](const stPatternReq_t& s) { return s.offTime; }},
    {3, "repetitions", [](const stPatternReq_t& s) { return static_cast<double>(s.stepRep); }},
};

// The limits of a parameter of the step definition as doubles; false when the data base has
// none of its type (the start-up check refuses such a data base).
bool stepLimits(unsigned param, double& min, double& max)
{
    // Entry 91 of the data base. A null command, or a parameter index past its count or past
    // MAX_SCPI_PARAMS, leaves p null and the limits unknown.
    const SCPI_Command_t* command = bsp::commandAt(kStepDefinition);
    const SCPI_Parameter_t* p = command && param < command->m_params_counter && param < MAX_SCPI_PARAMS
                                    ? command->m_parameters[param]
                                    : nullptr;
    if (!p) return false;
    // The union member read must match the parameter's type: dval for doubles, or uval32 for
    // unsigned integers, widened to double.
    switch (p->get_type()) {
    case PVT_DOUBLEFLOAT:
    case PVT_DOUBLEFLOAT_UL:
        min = p->get_min_val().dval;
        max = p->get_max_val().dval;
        return true;
    case PVT_U_INTEGER:
        min = p->get_min_val().uval32;
        max = p->get_max_val().uval32;
        return true;
    default:
        return false;
    }
}

// The step number of a query or delete, within the data base limits.
bool readStep(bsp::CommandFrame& frame, uint32_t& number, const char* rangeLog)
{
    // False when the frame is disabled, or parameter 0 is missing or outside its limits; the frame
    // logs with kMissingStep or `rangeLog`.
    return frame.enabled() && frame.readUInt32(0, number, bsp::FrameLogs::lines(kMissingStep, rangeLog));
}

}  // namespace

bool bsp::patternRecordsFit(CommandFrame& frame, const char* data, uint32_t length, int16_t code)
{
    // Trailing bytes short of a whole record are ignored, as loadPulsePatternList ignores them. No
    // records or no data passes here and leaves the outcome to the load.
    const uint32_t records = length / kPattEntrySize;
    if (records == 0 || !data) return true;
    // Limits are read once per block, one min/max pair per checked field.
    double min[std::size(kCheckedFields)] = {};
    double max[std::size(kCheckedFields)] = {};
    for (size_t f = 0; f < std::size(kCheckedFields); ++f) {
        if (stepLimits(kCheckedFields[f].param, min[f], max[f])) continue;
        // Never guess limits.
        pushText(frame.context(), code, "pattern step limits missing in the data base");
        BSP_LOG(LogLevel_ERROR, "%s: data base entry %u lacks the limits of parameter %u\n", frame.pattern(),
                kStepDefinition, kCheckedFields[f].param);
        return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < records; ++i) {
        const binPattEntry record = decodePattEntry(bytes + size_t{i} * kPattEntrySize);
        // Only the values are checked here and nothing is stored, so the last-step argument is
        // false.
        const stPatternReq_t step = stepOfPattEntry(record, false);
        for (size_t f = 0; f < std::size(kCheckedFields); ++f) {
            const double value = kCheckedFields[f].of(step);
            // A value that compares false both ways, such as NaN, fails this test and counts as
            // outside. Example: with on-time limits [1e-06 - 1], a record for step 4 with on time
            // 2 pushes "step 4 on time out of range [1e-06 - 1]".
            if (min[f] <= value && value <= max[f]) continue;
            pushError(frame.context(), code, "step %u %s out of range [%g - %g]", unsigned{record.step},
                      kCheckedFields[f].name, min[f], max[f]);
            // The log also gives the record's place in the block, counted from 1, which can differ
            // from the step number the record carries.
            BSP_LOG(LogLevel_WARN, "%s: record %u: step %u %s %g out of range (%g - %g)\n", frame.pattern(), i + 1,
                    unsigned{record.step}, kCheckedFields[f].name, value, min[f], max[f]);
            // The first field outside the limits ends the check; the table is untouched because
            // nothing has been loaded yet.
            return false;
        }
    }
    return true;
}

scpi_result_t bsp::finishPatternLoad(CommandFrame& frame, int result, int16_t conflictCode)
{
    // Every result other than ERR_OK and ERR_MEMORY, ERR_LIST_RUN among them, is answered with
    // `conflictCode`.
    switch (result) {
    case ERR_OK:
        // Records refused inside the block are left out; the others stay stored.
        return frame.finishSetting();
    // loadPulsePatternList returns this only when no record was added and the table is at
    // PATT_LIST_MAX_STEPS; a partly taken block comes back as ERR_OK.
    case ERR_MEMORY:
        return conflict(frame.context(), frame, kFullText, "%s:pattern list is full\n");
    default:
        pushText(frame.context(), conflictCode, "CONFLICT: a different list is running");
        BSP_LOG(LogLevel_WARN, "%s:Conflict: a different list is running\n", frame.pattern());
        return SCPI_RES_ERR;
    }
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PULS_STAT(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    bool on = false;
    // Reading stops at the first failure, which the frame has already pushed and logged.
    if (!frame.enabled() || !frame.readBool(0, on, bsp::FrameLogs::lines(kMissingEnable))) return SCPI_RES_ERR;
    // setPulseEnable runs setPatternEngine for LIST_PULS; enabling it rebuilds the step table as
    // one pulse step, replacing any pattern that was defined.
    switch (FpgaControl::getInstance()->setPulseEnable(on)) {
    case ERR_OK:
        // The state sent is stashed, not the engine's state read back.
        return frame.finishSetting(bsp::fromBool(on));
    case ERR_RF_OFF:
        return conflict(context, frame, "RF ouput is OFF", "%s: RF ouput is OFF\n");
    case ERR_LIST_RUN:
        return conflict(context, frame, "Conflict: a list is already running",
                        "%s: Conflict: a list is already running\n");
    case ERR_OUT_OF_RANGE:
        return conflict(context, frame, kWidthText, "%s: pulse width must be shorter than the pulse period\n");
    // Any other code lands here, such as ERR_ERROR when the one-step pulse table cannot be stored.
    default:
        return conflict(context, frame, "CONFLICT. enable/disable failed", "%s: Conflict. Enable/disable failed\n");
    }
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PULS_STAT_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        return frame.answerBool(fpga.getPulseEnable());
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PULS_SOUR(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    int32_t tag = 0;
    if (!frame.enabled() ||
        !frame.readChoice(0, kSources, tag,
                          bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory clk Source parameter\n")))
        return SCPI_RES_ERR;
    // Any tag other than CLK_SOURCE_EXTERNAL selects the internal source; with the pulse off, the
    // value is only stored.
    const int result = FpgaControl::getInstance()->setPulseClkSource(tag);
    const char* name = nullptr;
    SCPI_ChoiceToName(kSources, tag, &name);  // the tag came from this table
    return finishPulseSetting(frame, result, bsp::fromChoiceName(name));
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PULS_SOUR_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        // Only CLK_SOURCE_INTERNAL answers INTernal; any other value answers EXTernal.
        const char* name = fpga.getPulseClkSource() == CLK_SOURCE_INTERNAL ? "INTernal" : "EXTernal";
        return frame.answerCharacters(name);
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PULS_FREQ(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    double hz = 0;
    if (!frame.enabled() ||
        !frame.readDouble(0, hz,
                          bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory parameter 0\n",
                                                "%s: parameter pulse frequency out of boundaries %f (%f-%f)\n",
                                                "Param %u [%f - %f]")))
        return SCPI_RES_ERR;
    // While the pulse is off, changePulse stores the frequency without checking it against the
    // width, and the fit is checked at enable. While the pulse is on, a width of 1 µs at 1 MHz
    // gives 125 clocks on of a 125-clock period, leaves no clock off, and is answered with
    // kWidthText.
    return finishPulseSetting(frame, FpgaControl::getInstance()->setPulseFrequency(hz), bsp::fromDouble(hz));
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PULS_FREQ_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        return frame.answerDouble(fpga.getPulseFrequency());
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PULS_WIDT(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    double seconds = 0;
    if (!frame.enabled() ||
        !frame.readDouble(0, seconds,
                          bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory pulseWidth parameter\n",
                                                "%s: parameter pulseWidth out of boundaries %g (%g - %g)\n")))
        return SCPI_RES_ERR;
    // Same path as the frequency: with the pulse on, 2 µs at 500 kHz fills the whole 250-clock
    // period and is refused; with the pulse off, the width is only stored.
    return finishPulseSetting(frame, FpgaControl::getInstance()->setPulseWidth(seconds), bsp::fromDouble(seconds));
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PULS_WIDT_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        return frame.answerDouble(fpga.getPulseWidth());
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PATT_STAT(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    bool on = false;
    if (!frame.enabled() || !frame.readBool(0, on, bsp::FrameLogs::lines(kMissingEnable))) return SCPI_RES_ERR;
    FpgaControl* fpga = FpgaControl::getInstance();
    // setPatternEngine returns ERR_ERROR for an empty table; the counter check below reports an
    // empty table first, whatever code came back.
    const int result = fpga->setPulsePatternEnable(on);
    // Row 87 is NotStashed, so no value is passed.
    if (result == ERR_OK) return frame.finishSetting();
    if (fpga->getPulsePatternListCounter() == 0)
        return conflict(context, frame, "no list defined", "%s:no defined list to run\n");
    if (result == ERR_LIST_RUN)
        return conflict(context, frame, "Conflict: A list is already running",
                        "%s:Conflict: A list is already running\n");
    if (result == ERR_RF_OFF) return conflict(context, frame, "RF output disabled", "%s:RF output disabled\n");
    return conflict(context, frame, "CONFLICT: enable/disable failed", "%s:Conflict: enable/disable failed\n");
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PATT_STAT_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        return frame.answerBool(fpga.getPulsePatternEnable());
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PATT_DATA(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    const uint8_t* block = nullptr;
    size_t length = 0;
    if (!frame.enabled(bsp::TakesBlock::Yes) || !frame.readBlock(block, length)) return SCPI_RES_ERR;
    const char* data = reinterpret_cast<const char*>(block);
    Utils::getInstance()->log_buffer_trace(data, length);
    // A block beyond 4 GB cannot hold a pattern: the records past the table are refused anyway.
    const uint32_t bytes = length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
    // All records are checked before any is stored, so one value out of range refuses the whole
    // block with the data-out-of-range code and leaves the table as it was.
    if (!bsp::patternRecordsFit(frame, data, bytes, SCPI_ERROR_DATA_OUT_OF_RANGE)) return SCPI_RES_ERR;
    // A load the controller takes only partly still keeps the records it stored; only its refusals
    // are answered.
    return bsp::finishPatternLoad(frame, FpgaControl::getInstance()->loadPulsePatternList(data, bytes),
                                  SCPI_ERROR_SETTINGS_CONFLICT);
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PATT_DATA_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    FpgaControl* fpga = FpgaControl::getInstance();
    // One record of kPattEntrySize per stored step; an empty table gives zero bytes, so nothing is
    // allocated or encoded.
    const uint32_t bytes = fpga->getPulsePatternListCounter() * static_cast<uint32_t>(bsp::kPattEntrySize);
    std::vector<char> buffer;
    try {
        buffer.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        bsp::pushError(context, SCPI_ERROR_OUT_OF_MEMORY_FOR_REQ_OP, "command %s. buffer allocation failure",
                       frame.pattern());
        BSP_LOG(LogLevel_TRACE, "%s: Failed to allocate buffer memory. Aborting\n", frame.pattern());
        return SCPI_RES_ERR;
    }
    // Encodes the stored steps into the zeroed buffer, at most bytes / kPattEntrySize of them.
    fpga->uploadPulsePatternList(buffer.data(), bytes);
    return frame.answerBlock(buffer.data(), bytes);
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PATT_DEF(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint32_t number = 0;
    stPatternReq_t step{};
    bool last = false;
    if (!frame.enabled() ||
        !frame.readUInt32(0, number,
                          bsp::FrameLogs::lines(kMissingStep, "%s: step parameter out of boundaries %u (%u-%u)\n")) ||
        !frame.readDouble(1, step.onTime,
                          bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory on_time parameter\n",
                                                "%s: parameter on_time out of boundaries\n %g (%g-%g)")) ||
        !frame.readDouble(2, step.offTime,
                          bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory off_time parameter\n",
                                                "%s: parameter off_time out of boundaries\n")) ||
        !frame.readUInt32(3, step.stepRep,
                          bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory repetitions parameter\n",
                                                "%s: parameter repetitions out of boundaries\n %u (%u-%u)")) ||
        !frame.readBool(4, last, bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory last_step parameter\n")))
        return SCPI_RES_ERR;
    // The bus counts steps from 1 and the table from 0, so number 3 is index 2.
    step.stepNum = number - 1;
    step.lastStep = last;
    FpgaControl* fpga = FpgaControl::getInstance();
    // The update refuses a full table and an index past the end. With three steps stored, number 4
    // appends, number 2 overwrites, number 5 is refused, and number 1 clears the table to start
    // again. A step flagged last writes the whole table to the engine.
    if (fpga->pulsePatternStepUpdate(step)) return frame.finishSetting();
    // A full table is named first, since the update then refuses even an overwrite.
    if (fpga->getPulsePatternListCounter() >= PATT_LIST_MAX_STEPS)
        return conflict(context, frame, kFullText, "%s: pattern list is full\n");
    pushText(context, SCPI_ERROR_SETTINGS_CONFLICT, "non-sequential step number");
    BSP_LOG(LogLevel_TRACE, "%s: non-sequential step number %u\n", frame.pattern(), number);
    return SCPI_RES_ERR;
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PATT_DEF_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint32_t number = 0;
    if (!readStep(frame, number, "%s: parameter step out of boundaries %u (%u-%u)\n")) return SCPI_RES_ERR;
    // A number past the stored count gives null; for example, 4 with three steps stored.
    const stPatternReq_t* step = FpgaControl::getInstance()->pulsePatternStepRead(number - 1);
    if (!step) {
        bsp::pushError(context, SCPI_ERROR_EXECUTION_ERROR, "Failed to retrieve step %u data", number);
        BSP_LOG(LogLevel_TRACE, "%s: Failed to retrieve step %u data\n", frame.pattern(), number);
        return SCPI_RES_ERR;
    }
    char text[256];
    // Example: index 0, 1e-6 s on, 2e-6 s off, 10 repetitions, flagged last, gives "1, 1e-06,
    // 2e-06, 10, 1".
    const int length = std::snprintf(text, sizeof text, "%u, %g, %g, %u, %d", step->stepNum + 1, step->onTime,
                                     step->offTime, step->stepRep, step->lastStep ? 1 : 0);
    // snprintf returns the length it would have written. A negative result sends nothing, and a
    // longer one is cut to the 255 characters that fit.
    const size_t size = length < 0 ? 0 : (static_cast<size_t>(length) < sizeof text ? length : sizeof text - 1);
    if (frame.transferFailed()) return SCPI_RES_ERR;  // debug mode reads the step back from the engine
    // A return of 0 means no characters were placed in the answer.
    if (SCPI_ResultCharacters(context, text, size) == 0) {
        bsp::pushError(context, SCPI_ERROR_TOO_MUCH_DATA, "command %s. copy data out failed", frame.pattern());
        BSP_LOG(LogLevel_TRACE, "%s: Failed to copy output data\n", frame.pattern());
        return SCPI_RES_ERR;
    }
    return SCPI_RES_OK;
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PATT_DEL_NAME(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint32_t number = 0;
    if (!readStep(frame, number, "%s: step parameter out of boundaries %u (%u-%u)\n")) return SCPI_RES_ERR;
    // Later steps move down one place and are renumbered, and the table is written to the engine
    // again; a number past the stored count is refused.
    if (!FpgaControl::getInstance()->pulsePatternStepDelete(number - 1)) {
        bsp::pushError(context, SCPI_ERROR_USER_REQUEST, "step %u not defined", number);
        BSP_LOG(LogLevel_TRACE, "%s: step %u is no defined\n", frame.pattern(), number);
        return SCPI_RES_ERR;
    }
    return frame.finishSetting();
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PATT_DEL_ALL(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    // Turns the pattern user of the engine off, then empties the table together with its enabled
    // flag.
    FpgaControl::getInstance()->pulsePatternDeleteAll();
    return frame.finishSetting();
}

// Each row binds a data base position to its callback, marks whether a sent value is stashed, and
// lists the parameter types the callback reads. Row 91's parameter order is the one kCheckedFields
// and stepLimits index into.
const bsp::CommandTable bsp::pulsePatternCommands = {
    bsp::commandRow(79, BSP_CALLBACK(CC_SOUR_PULS_STAT), bsp::Stashed, {bsp::kBool}),
    bsp::commandRow(80, BSP_CALLBACK(CC_SOUR_PULS_STAT_Q), bsp::NotStashed, {}),
    bsp::commandRow(81, BSP_CALLBACK(CC_SOUR_PULS_SOUR), bsp::Stashed, {bsp::choiceOf(kSources)}),
    bsp::commandRow(82, BSP_CALLBACK(CC_SOUR_PULS_SOUR_Q), bsp::NotStashed, {}),
    bsp::commandRow(83, BSP_CALLBACK(CC_SOUR_PULS_FREQ), bsp::Stashed, {bsp::kDouble}),
    bsp::commandRow(84, BSP_CALLBACK(CC_SOUR_PULS_FREQ_Q), bsp::NotStashed, {}),
    bsp::commandRow(85, BSP_CALLBACK(CC_SOUR_PULS_WIDT), bsp::Stashed, {bsp::kDouble}),
    bsp::commandRow(86, BSP_CALLBACK(CC_SOUR_PULS_WIDT_Q), bsp::NotStashed, {}),
    bsp::commandRow(87, BSP_CALLBACK(CC_SOUR_PATT_STAT), bsp::NotStashed, {bsp::kBool}),
    bsp::commandRow(88, BSP_CALLBACK(CC_SOUR_PATT_STAT_Q), bsp::NotStashed, {}),
    bsp::commandRow(89, BSP_CALLBACK(CC_SOUR_PATT_DATA), bsp::NotStashed, {}),
    bsp::commandRow(90, BSP_CALLBACK(CC_SOUR_PATT_DATA_Q), bsp::NotStashed, {}),
    bsp::commandRow(91, BSP_CALLBACK(CC_SOUR_PATT_DEF), bsp::NotStashed,
                    {bsp::kUInt32, bsp::kDouble, bsp::kDouble, bsp::kUInt32, bsp::kBool}),
    bsp::commandRow(92, BSP_CALLBACK(CC_SOUR_PATT_DEF_Q), bsp::NotStashed, {bsp::kUInt32}),
    bsp::commandRow(93, BSP_CALLBACK(CC_SOUR_PATT_DEL_NAME), bsp::NotStashed, {bsp::kUInt32}),
    bsp::commandRow(94, BSP_CALLBACK(CC_SOUR_PATT_DEL_ALL), bsp::NotStashed, {}),
};
