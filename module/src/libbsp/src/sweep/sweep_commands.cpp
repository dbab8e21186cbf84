// Frequency and power sweeps: the commands of positions 95-118; their data base fragment:
// module/conf/db/095-118-sweep.yaml.
//
// Every setting is stashed. Dwell times and step counts are checked against the data base
// limits (at most the 4096 steps of the list table); start and stop, frequency and power,
// against the limits of the fitted hardware options, as a list step's are, so no step of a
// sweep lies outside what the module can make.
#include "bsp/command_frame.h"
#include "bsp/fpga_control.h"
#include "bsp_log.h"
#include "commands/controller_query.h"
#include "commands/group_tables.h"
#include "list/direction_command.h"

namespace {

const char* const kLogSource = "scpi_bsp_if";

// Reads the on/off argument and calls the given enable member, and ERR_OK finishes the setting
// with that boolean. A failed transfer returns the error with nothing more pushed here. Every
// other code becomes a settings conflict logged at WARN, with a text chosen below.
scpi_result_t setState(scpi_t* context, const char* callback, int (FpgaControl::*enable)(bool))
{
    bsp::CommandFrame frame(context, callback);
    bool on = false;
    if (!frame.enabled() ||
        !frame.readBool(0, on, bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory enable parameter\n")))
        return SCPI_RES_ERR;
    // The controller answers an int result code, not the new state.
    const int result = (FpgaControl::getInstance()->*enable)(on);
    if (result == ERR_OK) return frame.finishSetting(bsp::fromBool(on));
    if (frame.transferFailed()) return SCPI_RES_ERR;
    // Text and log format used for any result code not named below.
    const char* text = "CONFLICT: Failed to enable/disable list";
    const char* log = "%s: Conflict. Enable failed\n";
    if (result == ERR_RF_OFF) {
        text = "RF output is OFF";
        log = "%s: RF output is OFF\n";
    } else if (result == ERR_LIST_RUN) {
        text = "CONFLICT: a list already running";
        log = "%s: CONFLICT: a list already running\n";
    } else if (result == ERR_MEMORY) {
        text = "frequency list is full";
        log = "%s: frequency list is full\n";
    }
    // Every refusal uses the settings-conflict code and only the text varies; for example,
    // ERR_RF_OFF gives "RF output is OFF".
    bsp::pushError(context, SCPI_ERROR_SETTINGS_CONFLICT, "%s", text);
    // The chosen log format takes the frame's pattern as its only argument.
    BSP_LOG(LogLevel_WARN, log, frame.pattern());
    return SCPI_RES_ERR;
}

// A double setting within its data base limits.
scpi_result_t setDouble(scpi_t* context, const char* callback, const bsp::FrameLogs& logs,
                        void (FpgaControl::*set)(double))
{
    bsp::CommandFrame frame(context, callback);
    double value = 0;
    // Only the data base limits apply, checked while reading; the value is handed to the
    // controller unchanged.
    if (!frame.enabled() || !frame.readDouble(0, value, logs)) return SCPI_RES_ERR;
    (FpgaControl::getInstance()->*set)(value);
    // The setting is finished with the value as read, not as read back from the controller.
    return frame.finishSetting(bsp::fromDouble(value));
}

// A frequency within the limits of the fitted options.
scpi_result_t setFrequency(scpi_t* context, const char* callback, const bsp::FrameLogs& logs,
                           void (FpgaControl::*set)(double))
{
    bsp::CommandFrame frame(context, callback);
    FpgaControl* fpga = FpgaControl::getInstance();
    double hz = 0;
    // The limits come from the controller on every call, so they follow the fitted options rather
    // than the data base.
    if (!frame.enabled() || !frame.readDoubleWithin(0, hz, fpga->getFreqMinSupport(), fpga->getFreqMaxSupport(), logs))
        return SCPI_RES_ERR;
    (fpga->*set)(hz);
    return frame.finishSetting(bsp::fromDouble(hz));
}

// A power within the limits of the fitted options.
scpi_result_t setPower(scpi_t* context, const char* callback, const bsp::FrameLogs& logs,
                       void (FpgaControl::*set)(float))
{
    bsp::CommandFrame frame(context, callback);
    FpgaControl* fpga = FpgaControl::getInstance();
    float dBm = 0;
    // The controller's limits are narrowed to float before the comparison, so the check runs in
    // the argument's own type.
    if (!frame.enabled() || !frame.readFloatWithin(0, dBm, static_cast<float>(fpga->getPowMinSupport()),
                                                   static_cast<float>(fpga->getPowMaxSupport()), logs))
        return SCPI_RES_ERR;
    (fpga->*set)(dBm);
    return frame.finishSetting(bsp::fromFloat(dBm));
}

}  // namespace

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FRSW_STAT(scpi_t* context)
{
    return setState(context, __func__, &FpgaControl::setSweepFreqEnable);
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FRSW_STAT_Q(scpi_t* context)
{
    // answerFromController hands the frame and the controller to the lambda, which answers the
    // current value.
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        return frame.answerBool(fpga.getSweepFreqEnable());
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FRSW_STAR(scpi_t* context)
{
    // readDoubleWithin is given the controller limits. If getFreqMaxSupport answers 4e9, a start
    // of 5e9 is refused and logged with the startFreq format.
    return setFrequency(context, __func__,
                        bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory start frequency parameter\n",
                                              "%s: parameter startFreq out of boundaries %g (%g - %g)\n"),
                        &FpgaControl::setSweepFreqStart);
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FRSW_STAR_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        return frame.answerDouble(fpga.getSweepFreqStart());
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FRSW_STEP(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint32_t steps = 0;
    // Read as a 32-bit count limited by the data base and handed to the controller as it is.
    if (!frame.enabled() ||
        !frame.readUInt32(0, steps,
                          bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory stepsNo parameter\n",
                                                "%s: parameter stepsNo out of boundaries %u (%u - %u)\n")))
        return SCPI_RES_ERR;
    FpgaControl::getInstance()->setSweepFreqStepsNumber(steps);
    return frame.finishSetting(bsp::fromUInt32(steps));
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FRSW_STEP_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        return frame.answerUInt32(fpga.getSweepFreqStepsNumber());
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FRSW_STOP(scpi_t* context)
{
    // Checked against the same option limits as the start, but logged with the stopFreq formats.
    return setFrequency(context, __func__,
                        bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory stopFreq parameter\n",
                                              "%s: parameter stopFreq out of boundaries %g (%g - %g)\n"),
                        &FpgaControl::setSweepFreqStop);
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FRSW_STOP_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        return frame.answerDouble(fpga.getSweepFreqStop());
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FRSW_TIME(scpi_t* context)
{
    // Goes through setDouble, so only the data base limits apply to the dwell time.
    return setDouble(context, __func__,
                     bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory dwellTime parameter\n",
                                           "%s: parameter dwellTime out of boundaries %g (%g - %g)\n"),
                     &FpgaControl::setSweepFreqDwellTime);
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FRSW_TIME_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        return frame.answerDouble(fpga.getSweepFreqDwellTime());
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FRSW_DIR(scpi_t* context)
{
    // Direction parsing and refusals are shared with the list commands through setDirection.
    return bsp::setDirection(context, __func__, &FpgaControl::setSweepFreqDirection);
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FRSW_DIR_Q(scpi_t* context)
{
    return bsp::answerDirection(context, __func__, &FpgaControl::getSweepFreqDirection);
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PRSW_STAT(scpi_t* context)
{
    // Power sweep on or off, with the same refusal texts as the frequency sweep.
    return setState(context, __func__, &FpgaControl::setSweepPowerEnable);
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PRSW_STAT_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        return frame.answerBool(fpga.getSweepPowerEnable());
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PRSW_STAR(scpi_t* context)
{
    // Power limits are logged with %f as floats, unlike the %g used by the frequency commands.
    return setPower(context, __func__,
                    bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory startPower parameter\n",
                                          "%s: parameter startPower out of boundaries %f (%f - %f)\n"),
                    &FpgaControl::setSweepPowerStart);
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PRSW_STAR_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        return frame.answerFloat(fpga.getSweepPowerStart());
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PRSW_STEP(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint64_t steps = 0;
    // Unlike the frequency step count, this count is read as 64 bits, matching kUInt64 in its
    // table row.
    if (!frame.enabled() ||
        !frame.readUInt64(0, steps,
                          bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory noSteps parameter\n",
                                                "%s: parameter noSteps out of boundaries %llu (%llu - %llu)\n")))
        return SCPI_RES_ERR;
    // Within the data base limits the count fits the controller's 32 bits.
    FpgaControl::getInstance()->setSweepPowerStepsNumber(static_cast<uint32_t>(steps));
    // Finished with the 64-bit value as read, not the narrowed value given to the controller.
    return frame.finishSetting(bsp::fromUInt64(steps));
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PRSW_STEP_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        // Answered as a 64-bit number, like the setting.
        return frame.answerUInt64(fpga.getSweepPowerStepsNumber());
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PRSW_STOP(scpi_t* context)
{
    // Checked against the same option limits as the start power.
    return setPower(context, __func__,
                    bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory stopPower parameter\n",
                                          "%s: parameter stopPower out of boundaries %f (%f - %f)\n"),
                    &FpgaControl::setSweepPowerStop);
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PRSW_STOP_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        return frame.answerFloat(fpga.getSweepPowerStop());
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PRSW_TIME(scpi_t* context)
{
    // Uses the same dwell formats as the frequency sweep; only the controller member differs.
    return setDouble(context, __func__,
                     bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory dwellTime parameter\n",
                                           "%s: parameter dwellTime out of boundaries %g (%g - %g)\n"),
                     &FpgaControl::setSweepPowerDwellTime);
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PRSW_TIME_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        return frame.answerDouble(fpga.getSweepPowerDwellTime());
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PRSW_DIR(scpi_t* context)
{
    // Same helper as the frequency direction, called with the power setter.
    return bsp::setDirection(context, __func__, &FpgaControl::setSweepPowerDirection);
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PRSW_DIR_Q(scpi_t* context)
{
    return bsp::answerDirection(context, __func__, &FpgaControl::getSweepPowerDirection);
}

// Every setting row is Stashed and every query row NotStashed. Each argument kind matches what its
// handler reads: kFloat for power start and stop, kUInt32 and kUInt64 for the two step counts, and
// the direction choices for DIR.
const bsp::CommandTable bsp::sweepCommands = {
    bsp::commandRow(95, BSP_CALLBACK(CC_SOUR_FRSW_STAT), bsp::Stashed, {bsp::kBool}),
    bsp::commandRow(96, BSP_CALLBACK(CC_SOUR_FRSW_STAT_Q), bsp::NotStashed, {}),
    bsp::commandRow(97, BSP_CALLBACK(CC_SOUR_FRSW_STAR), bsp::Stashed, {bsp::kDouble}),
    bsp::commandRow(98, BSP_CALLBACK(CC_SOUR_FRSW_STAR_Q), bsp::NotStashed, {}),
    bsp::commandRow(99, BSP_CALLBACK(CC_SOUR_FRSW_STEP), bsp::Stashed, {bsp::kUInt32}),
    bsp::commandRow(100, BSP_CALLBACK(CC_SOUR_FRSW_STEP_Q), bsp::NotStashed, {}),
    bsp::commandRow(101, BSP_CALLBACK(CC_SOUR_FRSW_STOP), bsp::Stashed, {bsp::kDouble}),
    bsp::commandRow(102, BSP_CALLBACK(CC_SOUR_FRSW_STOP_Q), bsp::NotStashed, {}),
    bsp::commandRow(103, BSP_CALLBACK(CC_SOUR_FRSW_TIME), bsp::Stashed, {bsp::kDouble}),
    bsp::commandRow(104, BSP_CALLBACK(CC_SOUR_FRSW_TIME_Q), bsp::NotStashed, {}),
    bsp::commandRow(105, BSP_CALLBACK(CC_SOUR_FRSW_DIR), bsp::Stashed, {bsp::choiceOf(bsp::kDirectionChoices)}),
    bsp::commandRow(106, BSP_CALLBACK(CC_SOUR_FRSW_DIR_Q), bsp::NotStashed, {}),
    bsp::commandRow(107, BSP_CALLBACK(CC_SOUR_PRSW_STAT), bsp::Stashed, {bsp::kBool}),
    bsp::commandRow(108, BSP_CALLBACK(CC_SOUR_PRSW_STAT_Q), bsp::NotStashed, {}),
    bsp::commandRow(109, BSP_CALLBACK(CC_SOUR_PRSW_STAR), bsp::Stashed, {bsp::kFloat}),
    bsp::commandRow(110, BSP_CALLBACK(CC_SOUR_PRSW_STAR_Q), bsp::NotStashed, {}),
    bsp::commandRow(111, BSP_CALLBACK(CC_SOUR_PRSW_STEP), bsp::Stashed, {bsp::kUInt64}),
    bsp::commandRow(112, BSP_CALLBACK(CC_SOUR_PRSW_STEP_Q), bsp::NotStashed, {}),
    bsp::commandRow(113, BSP_CALLBACK(CC_SOUR_PRSW_STOP), bsp::Stashed, {bsp::kFloat}),
    bsp::commandRow(114, BSP_CALLBACK(CC_SOUR_PRSW_STOP_Q), bsp::NotStashed, {}),
    bsp::commandRow(115, BSP_CALLBACK(CC_SOUR_PRSW_TIME), bsp::Stashed, {bsp::kDouble}),
    bsp::commandRow(116, BSP_CALLBACK(CC_SOUR_PRSW_TIME_Q), bsp::NotStashed, {}),
    bsp::commandRow(117, BSP_CALLBACK(CC_SOUR_PRSW_DIR), bsp::Stashed, {bsp::choiceOf(bsp::kDirectionChoices)}),
    bsp::commandRow(118, BSP_CALLBACK(CC_SOUR_PRSW_DIR_Q), bsp::NotStashed, {}),
};
