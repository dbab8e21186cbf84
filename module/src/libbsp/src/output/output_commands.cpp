// Output, frequency, power, phase and reference: the commands of positions 32-42; their data base
// fragment: module/conf/db/032-042-output.yaml.
//
// Frequency and power are checked against the limits of the fitted hardware options, not the
// data base's; phase against the data base's. A recall never switches the output on unless the
// run-time configuration allows it (PWR_ON_RCL).
#include "bsp/command_frame.h"
#include "bsp/fpga_control.h"
#include "bsp_log.h"
#include "commands/controller_query.h"
#include "commands/group_tables.h"

namespace {

const char* const kLogSource = "scpi_bsp_if";

// The choice list for the reference output frequency, ended by a null name with tag -1. readChoice
// turns "10e6" into tag 1 and "100e6" into tag 2.
const scpi_choice_def_t kReferenceOutput[] = {{"10e6", 1}, {"100e6", 2}, {nullptr, -1}};
// Matches tag 1 of kReferenceOutput. The query answers every other value of getOscilatorOutClk as
// "100e6".
constexpr int32_t kReferenceOut10MHz = 1;
// The value of getOscilatorInClk that is reported as "INTernal". Any other value answers
// "EXTernal".
constexpr int32_t kReferenceInInternal = 1;

}  // namespace

// Sets the RF output state from a boolean parameter. The value that gets applied, stored and
// finished is the one after the recall check, not the one requested. Example: a recalled ON with
// getPwrOnRecall false leaves the output off, and the current value is stored as off.
extern "C" BSP_EXPORT scpi_result_t CC_OUTP_STAT(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    bool on = false;
    if (!frame.enabled() || !frame.readBool(0, on)) return SCPI_RES_ERR;
    FpgaControl* fpga = FpgaControl::getInstance();
    if (bsp::record()->in_recall && !fpga->getPwrOnRecall()) on = false;
    // setRfOff returns at once if the state is unchanged; switching on rewrites the current
    // frequency and level.
    fpga->setRfOff(!on);
    frame.setCurrentValue(0, bsp::fromBool(on));
    return frame.finishSetting(bsp::fromBool(on));
}

extern "C" BSP_EXPORT scpi_result_t CC_OUTP_STAT_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        // The state is answered as the inverse of the FPGA's RF-off flag.
        return frame.answerBool(!fpga.getRfOff());
    });
}

// Takes a frequency in Hz, bounded by the frequency range the FPGA reports as supported.
extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FREQ(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    FpgaControl* fpga = FpgaControl::getInstance();
    double hz = 0;
    if (!frame.enabled() ||
        !frame.readDoubleWithin(0, hz, fpga->getFreqMinSupport(), fpga->getFreqMaxSupport(),
                                bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory frequency parameter\n",
                                                      "%s: parameter freq out of boundaries %g (%g-%g)\n")))
        return SCPI_RES_ERR;
    // The FPGA takes MHz, so 2.5e9 Hz is passed as 2500.0; the stored current value stays in Hz.
    fpga->setFrequency(hz / 1e6, true);
    // Page and calibration of the level depend on the frequency; a failure here leaves the
    // frequency set and shows in the power query.
    fpga->setPower(fpga->getCurrentPower());
    frame.setCurrentValue(0, bsp::fromDouble(hz));
    return frame.finishSetting(bsp::fromDouble(hz));
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_FREQ_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        return frame.answerDouble(fpga.getCurrectFrequency());
    });
}

// Takes a level in dBm, bounded by the power range the FPGA reports; both bounds are narrowed to
// float for the check.
extern "C" BSP_EXPORT scpi_result_t CC_SOUR_POW(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    FpgaControl* fpga = FpgaControl::getInstance();
    float dBm = 0;
    if (!frame.enabled() ||
        !frame.readFloatWithin(0, dBm, static_cast<float>(fpga->getPowMinSupport()),
                               static_cast<float>(fpga->getPowMaxSupport()),
                               bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory power parameter\n",
                                                     "%s: parameter power out of boundaries %f (%f-%f)\n")))
        return SCPI_RES_ERR;
    // setPower fails when no band or calibration entry matches the current frequency, when a path,
    // attenuator or DAC write is refused, or when a register transfer fails during the call.
    if (!fpga->setPower(dBm)) {
        // A failed register transfer returns the error without also pushing the settings conflict
        // below.
        if (frame.transferFailed()) return SCPI_RES_ERR;
        bsp::pushError(context, SCPI_ERROR_SETTINGS_CONFLICT, "Failed to set power level");
        BSP_LOG(LogLevel_TRACE, "%s: Failed to set Power level\n", frame.pattern());
        return SCPI_RES_ERR;
    }
    // The requested dBm is what gets finished; m_curPower holds the same value only because
    // setPower succeeded.
    return frame.finishSetting(bsp::fromFloat(dBm));
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_POW_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        return frame.answerFloat(fpga.getCurrentPower());
    });
}

// No bounds are fetched from FpgaControl here, unlike frequency and power, so any range check is
// left to readDouble.
extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PHAS(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    double degrees = 0;
    if (!frame.enabled() ||
        !frame.readDouble(0, degrees,
                          bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory phase parameter\n",
                                                "%s: parameter phase out of boundaries %f (%f-%f)\n",
                                                "Param %u [%f - %f]")))
        return SCPI_RES_ERR;
    FpgaControl::getInstance()->setPhase(degrees);
    return frame.finishSetting(bsp::fromDouble(degrees));
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_PHAS_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        return frame.answerDouble(fpga.getPhase());
    });
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_ROSC_SOUR_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        // The reference input source is read-only here; only a query is provided for it.
        return frame.answerCharacters(fpga.getOscilatorInClk() == kReferenceInInternal ? "INTernal" : "EXTernal");
    });
}

// Applies the reference output frequency chosen by name. The recorded value is the table's own
// spelling of the choice, taken from its tag.
extern "C" BSP_EXPORT scpi_result_t CC_SOUR_ROSC_OUTP_FREQ(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    int32_t tag = 0;
    if (!frame.enabled() || !frame.readChoice(0, kReferenceOutput, tag)) return SCPI_RES_ERR;
    FpgaControl::getInstance()->setOscilatorOutClk(tag);
    const char* name = nullptr;
    // The tag came from readChoice on this same table, so the lookup finds a name.
    SCPI_ChoiceToName(kReferenceOutput, tag, &name);
    return frame.finishSetting(bsp::fromChoiceName(name));
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_ROSC_OUTP_FREQ_Q(scpi_t* context)
{
    return bsp::answerFromController(context, __func__, [](bsp::CommandFrame& frame, FpgaControl& fpga) {
        return frame.answerCharacters(fpga.getOscilatorOutClk() == kReferenceOut10MHz ? "10e6" : "100e6");
    });
}

// Positions 32 to 42 in order. Each setter row is Stashed and declares the type of the single
// parameter its function reads at index 0, while each query row is NotStashed with no parameters.
// Row 41 reuses kReferenceOutput, so the table and the function accept the same names.
const bsp::CommandTable bsp::outputCommands = {
    bsp::commandRow(32, BSP_CALLBACK(CC_OUTP_STAT), bsp::Stashed, {bsp::kBool}),
    bsp::commandRow(33, BSP_CALLBACK(CC_OUTP_STAT_Q), bsp::NotStashed, {}),
    bsp::commandRow(34, BSP_CALLBACK(CC_SOUR_FREQ), bsp::Stashed, {bsp::kDouble}),
    bsp::commandRow(35, BSP_CALLBACK(CC_SOUR_FREQ_Q), bsp::NotStashed, {}),
    bsp::commandRow(36, BSP_CALLBACK(CC_SOUR_POW), bsp::Stashed, {bsp::kFloat}),
    bsp::commandRow(37, BSP_CALLBACK(CC_SOUR_POW_Q), bsp::NotStashed, {}),
    bsp::commandRow(38, BSP_CALLBACK(CC_SOUR_PHAS), bsp::Stashed, {bsp::kDouble}),
    bsp::commandRow(39, BSP_CALLBACK(CC_SOUR_PHAS_Q), bsp::NotStashed, {}),
    bsp::commandRow(40, BSP_CALLBACK(CC_SOUR_ROSC_SOUR_Q), bsp::NotStashed, {}),
    bsp::commandRow(41, BSP_CALLBACK(CC_SOUR_ROSC_OUTP_FREQ), bsp::Stashed, {bsp::choiceOf(kReferenceOutput)}),
    bsp::commandRow(42, BSP_CALLBACK(CC_SOUR_ROSC_OUTP_FREQ_Q), bsp::NotStashed, {}),
};
