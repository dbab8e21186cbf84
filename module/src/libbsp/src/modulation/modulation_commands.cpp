// AM, FM and PM modulation: the commands of positions 57-78; their data base fragment:
// module/conf/db/057-078-modulation.yaml.
//
// The three modulations run together and beside every list feature; only an output that is
// off refuses them. When AM goes off, by request or because its set-up failed, the plain
// level is written again, so the output never keeps the AM level settings.
#include "bsp/command_frame.h"
#include "bsp/fpga_control.h"
#include "bsp_log.h"
#include "commands/controller_query.h"
#include "commands/group_tables.h"

namespace {

// The source name given to the log lines of the command handlers.
const char* const kLogSource = "scpi_bsp_if";

// Each choice table ends with a null name, which ends the list for the SCPI choice lookups. These
// tables also feed the parameter kinds in the command table below.
const scpi_choice_def_t kAmSource[] = {
    {"INTernal", CLK_SOURCE_INTERNAL}, {"EXTernal", CLK_SOURCE_EXTERNAL}, {nullptr, -1}};
const scpi_choice_def_t kFmSource[] = {
    {"INTernal", CLK_SOURCE_INTERNAL}, {"EXTernal", CLK_SOURCE_EXTERNAL}, {nullptr, -1}};

// Each log format takes the command's pattern as its first argument.
const char* const kMissingParameter0 = "%s: Failed to retrieve a mandatory parameter 0\n";
const char* const kMissingEnable = "%s: Failed to retrieve a mandatory enable parameter\n";
const char* const kMissingSource = "%s: Failed to retrieve a mandatory clk source parameter\n";
const char* const kMissingDeviation = "%s: Failed to retrieve a mandatory deviation parameter\n";

// Every handler goes through the controller singleton, which is dereferenced without a check.
FpgaControl& fpga()
{
    return *FpgaControl::getInstance();
}

// Called when an AM source or depth setting fails. AM is switched off first, then the level for
// the current power is written again, so the output never keeps the AM level settings.
void switchAmOff()
{
    fpga().setAMEnable(false);
    fpga().setPower(fpga().getCurrentPower());
}

// A failed setting: -221 with its text, logged with the command's pattern.
scpi_result_t refuse(bsp::CommandFrame& frame, const char* text, const char* log, LogLevel level = LogLevel_TRACE)
{
    // The text goes in as a "%s" argument, so any percent sign in it is not read as a format.
    bsp::pushError(frame.context(), SCPI_ERROR_SETTINGS_CONFLICT, "%s", text);
    BSP_LOG(level, log, frame.pattern());
    return SCPI_RES_ERR;
}

// The state commands of the three modulations.
struct StateCommand {
    // The controller's enable function. It returns ERR_OK, ERR_RF_OFF or another error code.
    int (FpgaControl::*enable)(bool);
    // The log format used when the on/off parameter can't be read.
    const char* missing;
    // The error text pushed when the enable call fails for a reason other than a switched-off
    // output.
    const char* failure;
    const char* failureLog;
    // AM failures are traced, while FM and PM failures are logged as warnings.
    LogLevel failureLevel;
};

// Reads the on/off parameter and calls the enable function through its member pointer. For AM it
// rewrites the plain level when needed, then maps the result onto an error or a finished setting.
scpi_result_t setState(scpi_t* context, const char* callback, const StateCommand& command)
{
    bsp::CommandFrame frame(context, callback);
    bool on = false;
    // A disabled frame or an unreadable parameter stops here, before the controller is touched.
    if (!frame.enabled() || !frame.readBool(0, on, bsp::FrameLogs::lines(command.missing))) return SCPI_RES_ERR;
    const int result = (fpga().*command.enable)(on);
    // AM off, asked for or after a failed set-up: the plain level again.
    if (command.enable == &FpgaControl::setAMEnable && (!on || result == ERR_ERROR))
        fpga().setPower(fpga().getCurrentPower());
    // The switched-off output is checked first so that it gets its own message. switchModulation
    // returns ERR_RF_OFF before any set-up, so in that case AM on leaves the level as it was.
    if (result == ERR_RF_OFF) return refuse(frame, "RF output is OFF", "%s: RF output is OFF\n");
    if (result != ERR_OK) return refuse(frame, command.failure, command.failureLog, command.failureLevel);
    // The setting is finished with the value that was read.
    return frame.finishSetting(bsp::fromBool(on));
}

// Used for the rate and deviation setters, which return nothing. Once the value reads, the setting
// always finishes, whether or not the modulation is running.
template <typename Apply>
scpi_result_t setDouble(scpi_t* context, const char* callback, const bsp::FrameLogs& logs, Apply apply)
{
    bsp::CommandFrame frame(context, callback);
    double value = 0;
    if (!frame.enabled() || !frame.readDouble(0, value, logs)) return SCPI_RES_ERR;
    apply(fpga(), value);
    return frame.finishSetting(bsp::fromDouble(value));
}

// Any source other than internal reads as EXTernal.
const char* sourceName(int source)
{
    return source == CLK_SOURCE_INTERNAL ? "INTernal" : "EXTernal";
}

// If the tag is not in the table, the name stays null. Here the tag always comes from readChoice
// over the same table.
const char* choiceName(const scpi_choice_def_t* choices, int32_t tag)
{
    const char* name = nullptr;
    SCPI_ChoiceToName(choices, tag, &name);
    return name;
}

}  // namespace

// AM.

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_AM_STAT(scpi_t* context)
{
    // AM uses the generic missing-parameter-0 log and traces its failures.
    return setState(context, __func__,
                    {&FpgaControl::setAMEnable, kMissingParameter0, "AM execution failure",
                     "%s: Failed to execute AM modulation\n", LogLevel_TRACE});
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_AM_STAT_Q(scpi_t* context)
{
    // getAMEnable reads the hardware enable bit and updates the controller's AM state to match.
    return bsp::answerFromController(
        context, __func__, [](bsp::CommandFrame& frame, FpgaControl& f) { return frame.answerBool(f.getAMEnable()); });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_AM_SOUR(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    int32_t source = 0;
    if (!frame.enabled() || !frame.readChoice(0, kAmSource, source, bsp::FrameLogs::lines(kMissingSource)))
        return SCPI_RES_ERR;
    // This fails only while AM is running and its new set-up fails. When AM is off, the source is
    // just stored.
    if (!fpga().setAMClkSource(source)) {
        switchAmOff();
        return refuse(frame, "Failed to apply source for AM", "%s: Failed to apply source for AM\n");
    }
    // The answer names the source with the table's spelling, not the one the user typed.
    return frame.finishSetting(bsp::fromChoiceName(choiceName(kAmSource, source)));
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_AM_SOUR_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& f) {
        // While AM runs, the source comes from the hardware bit. Otherwise it comes from the
        // stored choice.
        return frame.answerCharacters(sourceName(f.getAMClkSource()));
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_AM_INT_FREQ(scpi_t* context)
{
    // The rate is stored at once and reaches the hardware only while AM is running.
    return setDouble(context, __func__,
                     bsp::FrameLogs::lines(kMissingParameter0, "%s: Frequency parameter out of boundaries %g (%g-%g)"),
                     [](FpgaControl& f, double hz) { f.setAMFrequency(hz); });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_AM_INT_FREQ_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& f) {
        return frame.answerDouble(f.getAMFrequency());
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_AM_DEPT(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    float depth = 0;
    if (!frame.enabled() ||
        !frame.readFloat(0, depth,
                         bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory AM Depht parameter\n",
                                               "%s: amDepht parameter out of boundaries %f (%f-%f)\n")))
        return SCPI_RES_ERR;
    // This fails only while AM is running and the set-up with the new depth fails. The failed
    // setting then switches AM off.
    if (!fpga().setAMDepth(depth)) {
        switchAmOff();
        return refuse(frame, "Failed to apply AM depth", "%s: Failed to apply AM depth\n");
    }
    return frame.finishSetting(bsp::fromFloat(depth));
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_AM_DEPT_Q(scpi_t* context)
{
    return bsp::answerFromController(
        context, __func__, [](bsp::CommandFrame& frame, FpgaControl& f) { return frame.answerFloat(f.getAMDepth()); });
}

// FM.

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FM_STAT(scpi_t* context)
{
    // FM and PM both use the enable-parameter log and log their failures as warnings.
    return setState(context, __func__,
                    {&FpgaControl::setFMEnable, kMissingEnable, "FM execution failure",
                     "%s: Failed to execute FM modulation\n", LogLevel_WARN});
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FM_STAT_Q(scpi_t* context)
{
    return bsp::answerFromController(
        context, __func__, [](bsp::CommandFrame& frame, FpgaControl& f) { return frame.answerBool(f.getFMEnable()); });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FM_SOUR(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    int32_t source = 0;
    if (!frame.enabled() || !frame.readChoice(0, kFmSource, source, bsp::FrameLogs::lines(kMissingSource)))
        return SCPI_RES_ERR;
    // The FM source setter returns nothing, so a read source is never refused.
    fpga().setFMClkSource(source);
    return frame.finishSetting(bsp::fromChoiceName(choiceName(kFmSource, source)));
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FM_SOUR_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& f) {
        // The FM source is always answered from the stored choice, never from the hardware bit.
        return frame.answerCharacters(sourceName(f.getFMClkSource()));
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FM_INT_FREQ(scpi_t* context)
{
    return setDouble(context, __func__,
                     bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory FM frequency parameter\n",
                                           "%s: parameter FM frequency out of boundaries %g (%g-%g)\n"),
                     [](FpgaControl& f, double hz) { f.setFMFrequency(hz); });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FM_INT_FREQ_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& f) {
        return frame.answerDouble(f.getFMFrequency());
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FM_DEV(scpi_t* context)
{
    // The deviation is stored and written only while FM runs with a divider set. Otherwise it
    // waits for the next set-up.
    return setDouble(context, __func__,
                     bsp::FrameLogs::lines(kMissingDeviation, "%s: parameter deviation out of boundaries %g (%g-%g)\n"),
                     [](FpgaControl& f, double hz) { f.setFMDeviation(hz); });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FM_DEV_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& f) {
        return frame.answerDouble(f.getFMDeviation());
    });
}

// PM.

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PM_STAT(scpi_t* context)
{
    // PM shares setState with the other two modulations. Only AM gets the level rewrite.
    return setState(context, __func__,
                    {&FpgaControl::setPMEnable, kMissingEnable, "PM execution failure",
                     "%s: Failed to execute PM modulation\n", LogLevel_WARN});
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PM_STAT_Q(scpi_t* context)
{
    return bsp::answerFromController(
        context, __func__, [](bsp::CommandFrame& frame, FpgaControl& f) { return frame.answerBool(f.getPMEnable()); });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PM_INT_FREQ(scpi_t* context)
{
    return setDouble(context, __func__,
                     bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory PM frequency parameter\n",
                                           "%s: parameter PM frequency out of boundaries %g (%g-%g)\n"),
                     [](FpgaControl& f, double hz) { f.setPMFrequency(hz); });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PM_INT_FREQ_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& f) {
        return frame.answerDouble(f.getPMFrequency());
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PM_DEV(scpi_t* context)
{
    // PM deviation is in degrees. It passes a third log format to the frame.
    return setDouble(context, __func__,
                     bsp::FrameLogs::lines(kMissingDeviation, "%s: parameter deviation out of boundaries %f (%f-%f)\n",
                                           "Param %u [%f - %f]"),
                     [](FpgaControl& f, double degrees) { f.setPMDeviation(degrees); });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PM_DEV_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& f) {
        return frame.answerDouble(f.getPMDeviation());
    });
}

// Rows 57-78 come in pairs: each setter is marked Stashed, and its query after it is marked
// NotStashed. The parameter kinds list what each setter reads.
const bsp::CommandTable bsp::modulationCommands = {
    bsp::commandRow(57, BSP_CALLBACK(CC_SOUR_AM_STAT), bsp::Stashed, {bsp::kBool}),
    bsp::commandRow(58, BSP_CALLBACK(CC_SOUR_AM_STAT_Q), bsp::NotStashed, {}),
    bsp::commandRow(59, BSP_CALLBACK(CC_SOUR_AM_SOUR), bsp::Stashed, {bsp::choiceOf(kAmSource)}),
    bsp::commandRow(60, BSP_CALLBACK(CC_SOUR_AM_SOUR_Q), bsp::NotStashed, {}),
    bsp::commandRow(61, BSP_CALLBACK(CC_SOUR_AM_INT_FREQ), bsp::Stashed, {bsp::kDouble}),
    bsp::commandRow(62, BSP_CALLBACK(CC_SOUR_AM_INT_FREQ_Q), bsp::NotStashed, {}),
    bsp::commandRow(63, BSP_CALLBACK(CC_SOUR_AM_DEPT), bsp::Stashed, {bsp::kFloat}),
    bsp::commandRow(64, BSP_CALLBACK(CC_SOUR_AM_DEPT_Q), bsp::NotStashed, {}),
    bsp::commandRow(65, BSP_CALLBACK(CC_SOUR_FM_STAT), bsp::Stashed, {bsp::kBool}),
    bsp::commandRow(66, BSP_CALLBACK(CC_SOUR_FM_STAT_Q), bsp::NotStashed, {}),
    bsp::commandRow(67, BSP_CALLBACK(CC_SOUR_FM_SOUR), bsp::Stashed, {bsp::choiceOf(kFmSource)}),
    bsp::commandRow(68, BSP_CALLBACK(CC_SOUR_FM_SOUR_Q), bsp::NotStashed, {}),
    bsp::commandRow(69, BSP_CALLBACK(CC_SOUR_FM_INT_FREQ), bsp::Stashed, {bsp::kDouble}),
    bsp::commandRow(70, BSP_CALLBACK(CC_SOUR_FM_INT_FREQ_Q), bsp::NotStashed, {}),
    bsp::commandRow(71, BSP_CALLBACK(CC_SOUR_FM_DEV), bsp::Stashed, {bsp::kDouble}),
    bsp::commandRow(72, BSP_CALLBACK(CC_SOUR_FM_DEV_Q), bsp::NotStashed, {}),
    bsp::commandRow(73, BSP_CALLBACK(CC_SOUR_PM_STAT), bsp::Stashed, {bsp::kBool}),
    bsp::commandRow(74, BSP_CALLBACK(CC_SOUR_PM_STAT_Q), bsp::NotStashed, {}),
    bsp::commandRow(75, BSP_CALLBACK(CC_SOUR_PM_INT_FREQ), bsp::Stashed, {bsp::kDouble}),
    bsp::commandRow(76, BSP_CALLBACK(CC_SOUR_PM_INT_FREQ_Q), bsp::NotStashed, {}),
    bsp::commandRow(77, BSP_CALLBACK(CC_SOUR_PM_DEV), bsp::Stashed, {bsp::kDouble}),
    bsp::commandRow(78, BSP_CALLBACK(CC_SOUR_PM_DEV_Q), bsp::NotStashed, {}),
};
