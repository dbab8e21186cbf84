// Triggers and run modes: the INITiate and TRIGger commands of positions 16-31; their data
// base fragment: module/conf/db/016-031-trigger.yaml.
#include "bsp/command_frame.h"
#include "bsp/fpga_control.h"
#include "bsp/param_stash.h"
#include "commands/group_tables.h"

#include <cstring>

namespace {

// Stash positions of the two run-mode settings, equal to their rows 16 and 18 in the table at the
// end; each run mode's setter is handed the other one's position so it can clear that entry.
enum Position : uint32_t {
    POS_CONTINUOUS = 16,
    POS_GATED = 18,
};

// Choice names in the order the data base lists them; a setting is stashed by the first
// name of its tag, so "1" is stored as "STEP".
const scpi_choice_def_t kSources[] = {{"EXTernal", 1}, {"BUS", 2}, {"TIMer", 3}, {"SPI", 4}, {nullptr, -1}};
// Tags 1 and 2 are the codes setTrigEdge and getTrigEdge use: 1 sets the edge bit, 2 clears it.
const scpi_choice_def_t kEdges[] = {{"POSitive", 1}, {"NEGative", 2}, {nullptr, -1}};
// Tag 1 sets the advance bit through setTrigAdv and tag 0 clears it, so "0" and "ONCe" act alike
// on the hardware; a query answers only ONCe or STEP, since those come first for their tags.
const scpi_choice_def_t kAdvances[] = {{"ONCe", 0}, {"STEP", 1}, {"0", 0}, {"1", 1}, {nullptr, -1}};

// Every handler here reaches the hardware through this shared FpgaControl instance.
FpgaControl& fpga()
{
    return *FpgaControl::getInstance();
}

// Continuous and gated share one field, so switching one on also ends the other; its stashed
// value follows, or a recalled setup would end in the mode switched on first. The other
// entry may be disabled (no stash entry): that leaves nothing to follow.
scpi_result_t runModeSetting(scpi_t* context, const char* callback, void (FpgaControl::*set)(bool), uint32_t otherMode)
{
    bsp::CommandFrame frame(context, callback);
    bool on = false;
    // A disabled command or an unreadable boolean fails before any register is touched.
    if (!frame.enabled() || !frame.readBool(0, on)) return SCPI_RES_ERR;
    (fpga().*set)(on);
    const scpi_result_t result = frame.finishSetting(bsp::fromBool(on));
    // Only a successful switch-on outside a recall clears the other mode's entry: a switch-off
    // leaves the other mode running in hardware, and during a recall the other entry is left as
    // stored. Example: gated on, then continuous on, leaves continuous stashed true and gated
    // stashed false.
    if (result == SCPI_RES_OK && on && !bsp::record()->in_recall)
        if (ParamStash* stash = ParamStash::getInstance()) stash->updateParamStash(otherMode, 0, bsp::fromBool(false));
    return result;
}

// Answers from the register, not the stash, so a mode ended by switching on the other one reads
// back false.
scpi_result_t runModeQuery(scpi_t* context, const char* callback, bool (FpgaControl::*get)())
{
    bsp::CommandFrame frame(context, callback);
    if (!frame.enabled()) return SCPI_RES_ERR;
    return frame.answerBool((fpga().*get)());
}

scpi_result_t choiceSetting(scpi_t* context, const char* callback, const scpi_choice_def_t* choices,
                            void (FpgaControl::*set)(int))
{
    bsp::CommandFrame frame(context, callback);
    int32_t tag = 0;
    if (!frame.enabled() || !frame.readChoice(0, choices, tag)) return SCPI_RES_ERR;
    (fpga().*set)(tag);
    const char* name = nullptr;
    SCPI_ChoiceToName(choices, tag, &name);  // the tag came from this table
    return frame.finishSetting(bsp::fromChoiceName(name));
}

// Answers the first name of the code; a code outside the table answers `otherwise`.
scpi_result_t choiceQuery(scpi_t* context, const char* callback, const scpi_choice_def_t* choices,
                          int (FpgaControl::*get)(), const char* otherwise)
{
    bsp::CommandFrame frame(context, callback);
    if (!frame.enabled()) return SCPI_RES_ERR;
    const char* name = nullptr;
    if (!SCPI_ChoiceToName(choices, (fpga().*get)(), &name)) name = otherwise;
    return frame.answerCharacters(name);
}

scpi_result_t secondsSetting(scpi_t* context, const char* callback, const bsp::FrameLogs& logs,
                             void (FpgaControl::*set)(double))
{
    bsp::CommandFrame frame(context, callback);
    double seconds = 0;
    if (!frame.enabled() || !frame.readDouble(0, seconds, logs)) return SCPI_RES_ERR;
    (fpga().*set)(seconds);
    // finishSetting gets the seconds as received, not the truncated tick value.
    return frame.finishSetting(bsp::fromDouble(seconds));
}

scpi_result_t secondsQuery(scpi_t* context, const char* callback, double (FpgaControl::*get)())
{
    bsp::CommandFrame frame(context, callback);
    if (!frame.enabled()) return SCPI_RES_ERR;
    // Reads the ticks back as seconds, so a delay set to 10 ns answers 8e-9.
    return frame.answerDouble((fpga().*get)());
}

}  // namespace

extern "C" BSP_EXPORT scpi_result_t CC_INIT_CONT_STAT(scpi_t* context)
{
    // Switching continuous on clears the gated entry (position 18) in the stash.
    return runModeSetting(context, __func__, &FpgaControl::setModeContinue, POS_GATED);
}

extern "C" BSP_EXPORT scpi_result_t CC_INIT_CONT_STAT_Q(scpi_t* context)
{
    return runModeQuery(context, __func__, &FpgaControl::getModeContinue);
}

extern "C" BSP_EXPORT scpi_result_t CC_INIT_GATE_STAT(scpi_t* context)
{
    // And switching gated on clears the continuous entry (position 16).
    return runModeSetting(context, __func__, &FpgaControl::setModeGated, POS_CONTINUOUS);
}

extern "C" BSP_EXPORT scpi_result_t CC_INIT_GATE_STAT_Q(scpi_t* context)
{
    return runModeQuery(context, __func__, &FpgaControl::getModeGated);
}

extern "C" BSP_EXPORT scpi_result_t CC_TRIG_SOUR(scpi_t* context)
{
    return choiceSetting(context, __func__, kSources, &FpgaControl::setTrigSource);
}

extern "C" BSP_EXPORT scpi_result_t CC_TRIG_SOUR_Q(scpi_t* context)
{
    // The hardware field decodes to 1 through 4, so each code read back has a name in kSources.
    return choiceQuery(context, __func__, kSources, &FpgaControl::getTrigSource, "SPI");
}

extern "C" BSP_EXPORT scpi_result_t CC_TRIG_EDG(scpi_t* context)
{
    return choiceSetting(context, __func__, kEdges, &FpgaControl::setTrigEdge);
}

extern "C" BSP_EXPORT scpi_result_t CC_TRIG_EDG_Q(scpi_t* context)
{
    // getTrigEdge answers only 1 or 2, both listed in kEdges.
    return choiceQuery(context, __func__, kEdges, &FpgaControl::getTrigEdge, "NEGative");
}

extern "C" BSP_EXPORT scpi_result_t CC_TRIG_ADV(scpi_t* context)
{
    return choiceSetting(context, __func__, kAdvances, &FpgaControl::setTrigAdv);
}

extern "C" BSP_EXPORT scpi_result_t CC_TRIG_ADV_Q(scpi_t* context)
{
    return choiceQuery(context, __func__, kAdvances, &FpgaControl::getTrigAdv, "STEP");
}

extern "C" BSP_EXPORT scpi_result_t CC_TRIG_COUN(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint32_t count = 0;
    // A missing or rejected count fails before the register is written.
    if (!frame.enabled() ||
        !frame.readUInt32(0, count, bsp::FrameLogs::rangeLine("%s: counter parameter out of boundaries %u (%u %u))\n")))
        return SCPI_RES_ERR;
    // The count goes to the register unchanged; the query reads it back from the same register.
    fpga().setTrigCount(count);
    return frame.finishSetting(bsp::fromUInt32(count));
}

extern "C" BSP_EXPORT scpi_result_t CC_TRIG_COUN_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    return frame.answerUInt32(fpga().getTrigCount());
}

extern "C" BSP_EXPORT scpi_result_t CC_TRIG_DEL(scpi_t* context)
{
    // The delay passes both a missing-parameter line and a range line; the timer below passes only
    // a range line.
    return secondsSetting(context, __func__,
                          bsp::FrameLogs::lines("%s, Failed to retrieve a mandatory parameter 0\n",
                                                "%s: counter parameter out of boundaries %g (%g %g))\n"),
                          &FpgaControl::setTrigDelay);
}

extern "C" BSP_EXPORT scpi_result_t CC_TRIG_DEL_Q(scpi_t* context)
{
    return secondsQuery(context, __func__, &FpgaControl::getTrigDelay);
}

extern "C" BSP_EXPORT scpi_result_t CC_TRIG_TIM_TIME(scpi_t* context)
{
    return secondsSetting(context, __func__,
                          bsp::FrameLogs::rangeLine("%s: time parameter out of boundaries %g (%g %g))\n"),
                          &FpgaControl::setTrigTime);
}

extern "C" BSP_EXPORT scpi_result_t CC_TRIG_TIM_TIME_Q(scpi_t* context)
{
    return secondsQuery(context, __func__, &FpgaControl::getTrigTime);
}

// Each setting sits at an even position with one parameter type and is Stashed; its query follows
// at the next odd position, NotStashed and without parameters. The choice rows take the same
// tables the handlers use, and positions 16 and 18 must stay equal to the Position values.
const bsp::CommandTable bsp::triggerCommands = {
    bsp::commandRow(16, BSP_CALLBACK(CC_INIT_CONT_STAT), bsp::Stashed, {bsp::kBool}),
    bsp::commandRow(17, BSP_CALLBACK(CC_INIT_CONT_STAT_Q), bsp::NotStashed, {}),
    bsp::commandRow(18, BSP_CALLBACK(CC_INIT_GATE_STAT), bsp::Stashed, {bsp::kBool}),
    bsp::commandRow(19, BSP_CALLBACK(CC_INIT_GATE_STAT_Q), bsp::NotStashed, {}),
    bsp::commandRow(20, BSP_CALLBACK(CC_TRIG_SOUR), bsp::Stashed, {bsp::choiceOf(kSources)}),
    bsp::commandRow(21, BSP_CALLBACK(CC_TRIG_SOUR_Q), bsp::NotStashed, {}),
    bsp::commandRow(22, BSP_CALLBACK(CC_TRIG_EDG), bsp::Stashed, {bsp::choiceOf(kEdges)}),
    bsp::commandRow(23, BSP_CALLBACK(CC_TRIG_EDG_Q), bsp::NotStashed, {}),
    bsp::commandRow(24, BSP_CALLBACK(CC_TRIG_ADV), bsp::Stashed, {bsp::choiceOf(kAdvances)}),
    bsp::commandRow(25, BSP_CALLBACK(CC_TRIG_ADV_Q), bsp::NotStashed, {}),
    bsp::commandRow(26, BSP_CALLBACK(CC_TRIG_COUN), bsp::Stashed, {bsp::kUInt32}),
    bsp::commandRow(27, BSP_CALLBACK(CC_TRIG_COUN_Q), bsp::NotStashed, {}),
    bsp::commandRow(28, BSP_CALLBACK(CC_TRIG_DEL), bsp::Stashed, {bsp::kDouble}),
    bsp::commandRow(29, BSP_CALLBACK(CC_TRIG_DEL_Q), bsp::NotStashed, {}),
    bsp::commandRow(30, BSP_CALLBACK(CC_TRIG_TIM_TIME), bsp::Stashed, {bsp::kDouble}),
    bsp::commandRow(31, BSP_CALLBACK(CC_TRIG_TIM_TIME_Q), bsp::NotStashed, {}),
};
