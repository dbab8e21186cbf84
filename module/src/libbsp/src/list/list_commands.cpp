// Frequency list: the commands of positions 43-56; their data base fragment:
// module/conf/db/043-056-list.yaml.
//
// Step numbers count from 1 (the engine's index + 1). Frequency and power of a step are
// checked against the limits of the fitted hardware options, for a single step here and for
// a block in the engine. Only start step, direction and reverse are stashed.
#include "bsp/command_frame.h"
#include "bsp/fpga_control.h"
#include "bsp_log.h"
#include "commands/controller_query.h"
#include "commands/group_tables.h"
#include "list/direction_command.h"
#include "list/list_entry.h"
#include "list/list_load.h"

#include <modutils.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

const char* const kLogSource = "scpi_bsp_if";

// These are log patterns handed to FrameLogs::lines. Each starts with the command pattern;
// kStepOutside also takes the value and its two bounds.
const char* const kMissingStep = "%s: Failed to retrieve a mandatory step parameter\n";
const char* const kStepOutside = "%s: step parameter out of boundaries %u (%u %u))\n";
const char* const kMissingParameter0 = "%s: Failed to retrieve a mandatory parameter 0\n";

// Pushes a fixed message with its length taken by strlen. The const_cast only drops const to fit
// the parameter type of SCPI_ErrorPushEx.
void pushText(scpi_t* context, int16_t code, const char* text)
{
    SCPI_ErrorPushEx(context, code, const_cast<char*>(text), std::strlen(text));
}

// A step number that a refused definition could not store: a full table or a gap.
void refuseStep(scpi_t* context, const char* pattern, uint32_t number, const FpgaControl& fpga)
{
    // The full table is tested first because freqListStepUpdate refuses both a full table and a
    // step past the current count. Any refusal that is not a full table is reported as a gap.
    if (fpga.getFreqListCounter() >= FREQ_LIST_MAX_STEPS) {
        pushText(context, SCPI_ERROR_SETTINGS_CONFLICT, "frequency list is full");
        BSP_LOG(LogLevel_TRACE, "%s: frequency list is full\n", pattern);
        return;
    }
    pushText(context, SCPI_ERROR_SETTINGS_CONFLICT, "non-sequential step number");
    BSP_LOG(LogLevel_TRACE, "%s: non-sequential step number %d\n", pattern, number);
}

}  // namespace

// Turns the result of loadFreqList into one pushed SCPI error and one warning. ERR_INPUT is what
// loadFreqList returns for a power outside the supported range. ERR_OK and any other code, such as
// ERR_ERROR for a null block holding records, push nothing.
void bsp::reportFreqListLoad(scpi_t* context, const char* pattern, int result)
{
    switch (result) {
    case ERR_LIST_RUN:
        pushText(context, SCPI_ERROR_SETTINGS_CONFLICT, "CONFLICT: a different list is running");
        BSP_LOG(LogLevel_WARN, "%s:Conflict: a different list is running\n", pattern);
        break;
    case ERR_OUT_OF_RANGE:
        pushText(context, SCPI_ERROR_DATA_OUT_OF_RANGE, "Frequency out of range");
        BSP_LOG(LogLevel_WARN, "%s:frequency out of range\n", pattern);
        break;
    case ERR_INPUT:
        pushText(context, SCPI_ERROR_DATA_OUT_OF_RANGE, "Power out of range");
        BSP_LOG(LogLevel_WARN, "%s:power out of range\n", pattern);
        break;
    case ERR_MEMORY:
        pushText(context, SCPI_ERROR_SETTINGS_CONFLICT, "frequency list is full");
        BSP_LOG(LogLevel_WARN, "%s:frequency list is full\n", pattern);
        break;
    default:
        break;
    }
}

// Turns the list engine on or off. On failure the message depends on the controller's state
// afterwards: an empty table outranks the result code. So a failure with no steps reports "no list
// defined" even when setFreqListEnable returned ERR_RF_OFF or ERR_LIST_RUN.
extern "C" BSP_EXPORT scpi_result_t CC_SOUR_LIST_STAT(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    bool on = false;
    if (!frame.enabled() || !frame.readBool(0, on, bsp::FrameLogs::lines(kMissingParameter0))) return SCPI_RES_ERR;
    FpgaControl* fpga = FpgaControl::getInstance();
    const int result = fpga->setFreqListEnable(on);
    if (result == ERR_OK) return frame.finishSetting();
    const char* text = "CONFLICT: enable/disable failed";
    const char* log = "%s:CONFLICT: enable/disable failed\n";
    if (fpga->getFreqListCounter() == 0) {
        text = "no list defined";
        log = "%s:no defined list to run\n";
    } else if (result == ERR_RF_OFF) {
        text = "RF output is OFF";
        log = "%s:RF output is OFF\n";
    } else if (result == ERR_LIST_RUN) {
        text = "CONFLICT: a list is already running";
        log = "%s:CONFLICT: a list is already running\n";
    }
    pushText(context, SCPI_ERROR_SETTINGS_CONFLICT, text);
    BSP_LOG(LogLevel_WARN, log, frame.pattern());
    return SCPI_RES_ERR;
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_LIST_STAT_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        return frame.answerBool(fpga.getFreqListEnable());
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_LIST_STAR(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint32_t number = 0;
    if (!frame.enabled() || !frame.readUInt32(0, number, bsp::FrameLogs::lines(kMissingStep, kStepOutside)))
        return SCPI_RES_ERR;
    // A number beyond the table is accepted and leaves the start step where it was.
    FpgaControl::getInstance()->setListInitialStep(number);
    // The stash keeps the number as sent, even when the controller ignored it.
    return frame.finishSetting(bsp::fromUInt32(number));
}

// The answer is the start-step register plus 1. The controller writes that register while the list
// is enabled and when the list is switched on.
extern "C" BSP_EXPORT scpi_result_t CC_SOUR_LIST_STAR_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        return frame.answerUInt32(fpga.getListInitialStep());
    });
}

// Loads a binary block of fixed-size records, each bsp::kListEntrySize bytes, into the step table.
// The whole block is traced to the log before it is parsed.
extern "C" BSP_EXPORT scpi_result_t CC_SOUR_LIST_DATA(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    const uint8_t* block = nullptr;
    size_t length = 0;
    if (!frame.enabled(bsp::TakesBlock::Yes) || !frame.readBlock(block, length, "Parsing failed.")) return SCPI_RES_ERR;
    const char* data = reinterpret_cast<const char*>(block);
    Utils::getInstance()->log_buffer_trace(data, length);
    // A block beyond 4 GB cannot hold a list: the records past the table are refused anyway.
    const uint32_t bytes = length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
    // loadFreqList decodes length / kListEntrySize whole records, and trailing bytes that do not
    // fill a record are ignored.
    bsp::reportFreqListLoad(context, frame.pattern(), FpgaControl::getInstance()->loadFreqList(data, bytes));
    // The records before a refused one stay stored; the pushed error tells the client. A table
    // that did not reach the engine fails the command.
    return frame.finishSetting();
}

// Answers the table as a block in the same record format that DATA accepts.
extern "C" BSP_EXPORT scpi_result_t CC_SOUR_LIST_DATA_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    FpgaControl* fpga = FpgaControl::getInstance();
    // The size is the step counter times the record size, so a counter of 0 answers an empty
    // block.
    const uint32_t bytes = fpga->getFreqListCounter() * static_cast<uint32_t>(bsp::kListEntrySize);
    std::vector<char> buffer;
    try {
        // assign can throw bad_alloc for a large table. Catching it here turns that into an
        // out-of-memory SCPI error instead of an exception leaving the C callback.
        buffer.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        pushText(context, SCPI_ERROR_OUT_OF_MEMORY_FOR_REQ_OP, "list allocation failed");
        BSP_LOG(LogLevel_TRACE, "%s: Failed to allocate buffer memory. Aborting\n", frame.pattern());
        return SCPI_RES_ERR;
    }
    // The buffer was zero-filled, so uploadFreqList, which keeps each record's reserved bits from
    // the buffer, encodes them as 0.
    fpga->uploadFreqList(buffer.data(), bytes);
    return frame.answerBlock(buffer.data(), bytes);
}

// Defines one step from six parameters. They are a step number counted from 1, a frequency in Hz
// and a power, both within the limits of the fitted options, the last-step and advance flags, and
// a dwell time.
extern "C" BSP_EXPORT scpi_result_t CC_SOUR_LIST_DEF(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    FpgaControl* fpga = FpgaControl::getInstance();
    uint32_t number = 0;
    stStepUpdate_t step{};
    bool last = false;
    bool advance = false;
    if (!frame.enabled() || !frame.readUInt32(0, number, bsp::FrameLogs::lines(kMissingStep, kStepOutside)) ||
        !frame.readDoubleWithin(1, step.freqHz, fpga->getFreqMinSupport(), fpga->getFreqMaxSupport(),
                                bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory frequency parameter\n",
                                                      "%s: frequency parameter out of boundaries %g (%g-%g)\n")) ||
        !frame.readFloatWithin(
            2, step.power, static_cast<float>(fpga->getPowMinSupport()), static_cast<float>(fpga->getPowMaxSupport()),
            bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory power parameter\n",
                                  "%s: power parameter out of boundaries %g (%g-%g)\n", "Param %u [%g - %g]")) ||
        !frame.readBool(3, last, bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory last_step parameter\n")) ||
        !frame.readBool(4, advance, bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory advance parameter\n")) ||
        !frame.readDouble(5, step.stepDwellTime,
                          bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory dwelltime parameter\n",
                                                "%s: dwelltime parameter out of boundaries %g (%g-%g)\n")))
        return SCPI_RES_ERR;
    // Converts the number to the engine's 0-based index. A number of 0 wraps to UINT32_MAX, which
    // freqListStepUpdate refuses like any other gap.
    step.step = number - 1;
    step.lastStep = last;
    step.advanced = advance;
    // Steps must be defined in order. With 3 steps stored, numbers 1 to 4 are accepted and 5 is
    // refused. Number 1 clears the whole table before it is stored, and redefining an existing
    // number replaces that step in place.
    if (!fpga->freqListStepUpdate(step)) {
        refuseStep(context, frame.pattern(), number, *fpga);
        return SCPI_RES_ERR;
    }
    // A step flagged last has already written the whole table.
    if (last) fpga->checkFreqListStartStep();
    return frame.finishSetting();
}

// Answers one step as six comma-separated fields, in the order DEF takes them. The values come
// from the controller's copy of the table, not from the FPGA registers.
extern "C" BSP_EXPORT scpi_result_t CC_SOUR_LIST_DEF_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint32_t number = 0;
    if (!frame.enabled() || !frame.readUInt32(0, number, bsp::FrameLogs::lines(kMissingStep, kStepOutside)))
        return SCPI_RES_ERR;
    // Number 0 wraps past the count and finds no step, the same as any number beyond the table.
    const stStepUpdate_t* step = FpgaControl::getInstance()->freqListRead(number - 1);
    if (!step) {
        bsp::pushError(context, SCPI_ERROR_EXECUTION_ERROR, "Failed to retrieve step %d data", number);
        BSP_LOG(LogLevel_TRACE, "%s: Failed to retrieve step %d data\n", frame.pattern(), number);
        return SCPI_RES_ERR;
    }
    char text[256];
    const int length = std::snprintf(text, sizeof text, "%d, %f, %f, %d, %d, %g", step->step + 1, step->freqHz,
                                     step->power, step->lastStep ? 1 : 0, step->advanced ? 1 : 0, step->stepDwellTime);
    // snprintf returns the length before truncation, so the result is clamped to what the buffer
    // holds: a 300-character result would be cut to 255. A negative result answers an empty
    // string.
    const size_t size = length < 0 ? 0 : (static_cast<size_t>(length) < sizeof text ? length : sizeof text - 1);
    return frame.answerCharacters(std::string_view(text, size));
}

// Direction, like reverse, is kept in the controller. It is written to the engine at once only
// while the list is enabled; otherwise it reaches the engine when the list is switched on.
extern "C" BSP_EXPORT scpi_result_t CC_SOUR_LIST_DIR(scpi_t* context)
{
    return bsp::setDirection(context, __func__, &FpgaControl::setFreqListDirection);
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_LIST_DIR_Q(scpi_t* context)
{
    return bsp::answerDirection(context, __func__, &FpgaControl::getFreqListDirection);
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_LIST_REV(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    bool reverse = false;
    if (!frame.enabled() || !frame.readBool(0, reverse, bsp::FrameLogs::lines(kMissingParameter0))) return SCPI_RES_ERR;
    FpgaControl::getInstance()->setFreqListReverse(reverse);
    return frame.finishSetting(bsp::fromBool(reverse));
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_LIST_REV_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        return frame.answerBool(fpga.getFreqListReverse());
    });
}

// Deletes one step by its number, counted from 1. The remaining steps are rewritten to the engine
// at once.
extern "C" BSP_EXPORT scpi_result_t CC_SOUR_LIST_DEL_NAME(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint32_t number = 0;
    if (!frame.enabled() ||
        !frame.readUInt32(0, number,
                          bsp::FrameLogs::lines(kMissingStep, "%s: parameter step out of boundaries %u (%u-%u)\n")))
        return SCPI_RES_ERR;
    // freqListStepDelete refuses numbers past the count, and 0 wraps past it too, so both report
    // "not defined".
    if (!FpgaControl::getInstance()->freqListStepDelete(number - 1)) {
        bsp::pushError(context, SCPI_ERROR_USER_REQUEST, "step %d not defined", number);
        BSP_LOG(LogLevel_TRACE, "%s: step %d is no defined\n", frame.pattern(), number);
        return SCPI_RES_ERR;
    }
    return frame.finishSetting();
}

// Asks the controller to stop the list, ignoring the result, and then empties the in-memory table.
// The engine's step registers are not rewritten.
extern "C" BSP_EXPORT scpi_result_t CC_SOUR_LIST_DEL_ALL(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    FpgaControl::getInstance()->freqListDeleteAll();
    return frame.finishSetting();
}

// Each row pairs a data base position with its callback, whether its setting is stashed, and the
// parameter types. The types follow the read order inside each callback; for example, row 49 has
// six types for DEF's parameters 0 to 5.
const bsp::CommandTable bsp::listCommands = {
    bsp::commandRow(43, BSP_CALLBACK(CC_SOUR_LIST_STAT), bsp::NotStashed, {bsp::kBool}),
    bsp::commandRow(44, BSP_CALLBACK(CC_SOUR_LIST_STAT_Q), bsp::NotStashed, {}),
    bsp::commandRow(45, BSP_CALLBACK(CC_SOUR_LIST_STAR), bsp::Stashed, {bsp::kUInt32}),
    bsp::commandRow(46, BSP_CALLBACK(CC_SOUR_LIST_STAR_Q), bsp::NotStashed, {}),
    bsp::commandRow(47, BSP_CALLBACK(CC_SOUR_LIST_DATA), bsp::NotStashed, {}),
    bsp::commandRow(48, BSP_CALLBACK(CC_SOUR_LIST_DATA_Q), bsp::NotStashed, {}),
    bsp::commandRow(49, BSP_CALLBACK(CC_SOUR_LIST_DEF), bsp::NotStashed,
                    {bsp::kUInt32, bsp::kDouble, bsp::kFloat, bsp::kBool, bsp::kBool, bsp::kDouble}),
    bsp::commandRow(50, BSP_CALLBACK(CC_SOUR_LIST_DEF_Q), bsp::NotStashed, {bsp::kUInt32}),
    bsp::commandRow(51, BSP_CALLBACK(CC_SOUR_LIST_DIR), bsp::Stashed, {bsp::choiceOf(bsp::kDirectionChoices)}),
    bsp::commandRow(52, BSP_CALLBACK(CC_SOUR_LIST_DIR_Q), bsp::NotStashed, {}),
    bsp::commandRow(53, BSP_CALLBACK(CC_SOUR_LIST_REV), bsp::Stashed, {bsp::kBool}),
    bsp::commandRow(54, BSP_CALLBACK(CC_SOUR_LIST_REV_Q), bsp::NotStashed, {}),
    bsp::commandRow(55, BSP_CALLBACK(CC_SOUR_LIST_DEL_NAME), bsp::NotStashed, {bsp::kUInt32}),
    bsp::commandRow(56, BSP_CALLBACK(CC_SOUR_LIST_DEL_ALL), bsp::NotStashed, {}),
};
