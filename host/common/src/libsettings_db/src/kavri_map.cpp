// The element map. Each row is derived from the record's own layout (offset and width of
// its member), and the checks below prove at compile time that the rows are in tag order,
// that each stored type fits its member, that the members cover the record exactly once
// apart from its padding, and that what a recall sends agrees with the map.
#include "datakavri/datakavri.h"
#include "datakavri/setup_push.h"

#include <cstddef>
#include <type_traits>

namespace {

// tag, group, group type, member, stored type, factor, push class
#define KAVRI_ELEMENTS(X)                                                                                              \
    X(LDT_CHAN_ENA, CHANNEL, LC_CHANNEL_DATA, Enabled, TYPE_BOOL, 1.0, eSendNone)                                      \
    X(LDT_CHAN_STAT, CHANNEL, LC_CHANNEL_DATA, State, TYPE_BOOL, 1.0, eSendNone)                                       \
    X(LDT_SETUP_NO, CHANNEL, LC_CHANNEL_DATA, SetupNo, TYPE_INT32, 1.0, eSendNone)                                     \
    X(LDT_MODUL_CFG, CHANNEL, LC_CHANNEL_DATA, modulateCfg, TYPE_UINT32, 1.0, eSendNone)                               \
    X(LDT_INIT_RUN, RUNMODE, LC_RUNMODE_DATA, InitMode, TYPE_BOOL, 1.0, eSendPri1)                                     \
    X(LDT_TRG_SRC, RUNMODE, LC_RUNMODE_DATA, TriggerSrc, TYPE_STRING, 1.0, eSendPri1)                                  \
    X(LDT_TRG_EDGE, RUNMODE, LC_RUNMODE_DATA, TrigEdge, TYPE_STRING, 1.0, eSendPri1)                                   \
    X(LDT_TRG_ADV, RUNMODE, LC_RUNMODE_DATA, TriggerAdvance, TYPE_STRING, 1.0, eSendPri1)                              \
    X(LDT_TRG_COUNT, RUNMODE, LC_RUNMODE_DATA, TriggerCount, TYPE_INT32, 1.0, eSendPri1)                               \
    X(LDT_TRG_COUNT_MIN, RUNMODE, LC_RUNMODE_DATA, TriggerCountMin, TYPE_INT32, 1.0, eSendNone)                        \
    X(LDT_TRG_COUNT_MAX, RUNMODE, LC_RUNMODE_DATA, TriggerCountMax, TYPE_INT32, 1.0, eSendNone)                        \
    X(LDT_TRG_DELAY, RUNMODE, LC_RUNMODE_DATA, TriggerDelay, TYPE_DOUBLE, 1e9, eSendPri1)                              \
    X(LDT_TRG_DELAY_MIN, RUNMODE, LC_RUNMODE_DATA, TriggerDelayMin, TYPE_DOUBLE, 1e9, eSendNone)                       \
    X(LDT_TRG_DELAY_MAX, RUNMODE, LC_RUNMODE_DATA, TriggerDelayMax, TYPE_DOUBLE, 1e9, eSendNone)                       \
    X(LDT_TRG_TIMER, RUNMODE, LC_RUNMODE_DATA, TriggerTimer, TYPE_BOOL, 1.0, eSendPri1)                                \
    X(LDT_TRG_TIMER_TIME, RUNMODE, LC_RUNMODE_DATA, TriggerTimerTime, TYPE_DOUBLE, 1e9, eSendPri1)                     \
    X(LDT_TRG_TIMER_TIME_MIN, RUNMODE, LC_RUNMODE_DATA, TriggerTimerTimeMin, TYPE_DOUBLE, 1e9, eSendNone)              \
    X(LDT_TRG_TIMER_TIME_MAX, RUNMODE, LC_RUNMODE_DATA, TriggerTimerTimeMax, TYPE_DOUBLE, 1e9, eSendNone)              \
    X(LDT_TRG_INPT_IMP, RUNMODE, LC_RUNMODE_DATA, TriggerInputImpedance, TYPE_INT32, 1.0, eSendNone)                   \
    X(LDT_RF_OUT, ANALOGOUTPUT, LC_ANALOGOUTPUT_DATA, RfOutput, TYPE_BOOL, 1.0, eSendPri2)                             \
    X(LDT_FREQ, ANALOGOUTPUT, LC_ANALOGOUTPUT_DATA, Frequency, TYPE_DOUBLE, 1.0, eSendPri1)                            \
    X(LDT_FREQ_DEFLT, ANALOGOUTPUT, LC_ANALOGOUTPUT_DATA, FrequencyDef, TYPE_DOUBLE, 1.0, eSendNone)                   \
    X(LDT_FREQ_MIN, ANALOGOUTPUT, LC_ANALOGOUTPUT_DATA, FrequencyMin, TYPE_DOUBLE, 1.0, eSendNone)                     \
    X(LDT_FREQ_MAX, ANALOGOUTPUT, LC_ANALOGOUTPUT_DATA, FrequencyMax, TYPE_DOUBLE, 1.0, eSendNone)                     \
    X(LDT_PWR, ANALOGOUTPUT, LC_ANALOGOUTPUT_DATA, Power, TYPE_DOUBLE, 1.0, eSendPri1)                                 \
    X(LDT_PWR_DEFLT, ANALOGOUTPUT, LC_ANALOGOUTPUT_DATA, PowerDef, TYPE_DOUBLE, 1.0, eSendNone)                        \
    X(LDT_PWR_MIN, ANALOGOUTPUT, LC_ANALOGOUTPUT_DATA, PowerMin, TYPE_DOUBLE, 1.0, eSendNone)                          \
    X(LDT_PWR_MAX, ANALOGOUTPUT, LC_ANALOGOUTPUT_DATA, PowerMax, TYPE_DOUBLE, 1.0, eSendNone)                          \
    X(LDT_PHASE, ANALOGOUTPUT, LC_ANALOGOUTPUT_DATA, Phase, TYPE_DOUBLE, 1.0, eSendPri1)                               \
    X(LDT_PHASE_DEF, ANALOGOUTPUT, LC_ANALOGOUTPUT_DATA, PhaseDef, TYPE_DOUBLE, 1.0, eSendNone)                        \
    X(LDT_PHASE_MIN, ANALOGOUTPUT, LC_ANALOGOUTPUT_DATA, PhaseMin, TYPE_DOUBLE, 1.0, eSendNone)                        \
    X(LDT_PHASE_MAX, ANALOGOUTPUT, LC_ANALOGOUTPUT_DATA, PhaseMax, TYPE_DOUBLE, 1.0, eSendNone)                        \
    X(LDT_REF_OSC_MODE, ANALOGOUTPUT, LC_ANALOGOUTPUT_DATA, RefOsc, TYPE_STRING, 1.0, eSendNone)                       \
    X(LDT_REF_OSC_FREQ, ANALOGOUTPUT, LC_ANALOGOUTPUT_DATA, RefOscFrequency, TYPE_STRING, 1.0, eSendPri1)              \
    X(LDT_LIST_STAT, LIST, LC_LIST_DATA, ListState, TYPE_BOOL, 1.0, eSendNone)                                         \
    X(LDT_LIST_DEF, LIST, LC_LIST_DATA, ListDefines, TYPE_STRING, 1.0, eSendNone)                                      \
    X(LDT_PATT_STAT, LIST, LC_LIST_DATA, PatternState, TYPE_BOOL, 1.0, eSendNone)                                      \
    X(LDT_PATT_DEF, LIST, LC_LIST_DATA, PatternDefines, TYPE_STRING, 1.0, eSendNone)                                   \
    X(LDT_LIST_STEPS_MIN, LIST, LC_LIST_DATA, ListStepsMin, TYPE_INT32, 1.0, eSendNone)                                \
    X(LDT_LIST_STEPS_MAX, LIST, LC_LIST_DATA, ListStepsMax, TYPE_INT32, 1.0, eSendNone)                                \
    X(LDT_LIST_STEPS_DEF, LIST, LC_LIST_DATA, ListStepsDef, TYPE_INT32, 1.0, eSendNone)                                \
    X(LDT_LIST_FREQ_MIN, LIST, LC_LIST_DATA, ListFrequencyMin, TYPE_DOUBLE, 1.0, eSendNone)                            \
    X(LDT_LIST_FREQ_MAX, LIST, LC_LIST_DATA, ListFrequencyMax, TYPE_DOUBLE, 1.0, eSendNone)                            \
    X(LDT_LIST_FREQ_DEF, LIST, LC_LIST_DATA, ListFrequencyDef, TYPE_DOUBLE, 1.0, eSendNone)                            \
    X(LDT_LIST_PWR_MIN, LIST, LC_LIST_DATA, ListPowerMin, TYPE_DOUBLE, 1.0, eSendNone)                                 \
    X(LDT_LIST_PWR_MAX, LIST, LC_LIST_DATA, ListPowerMax, TYPE_DOUBLE, 1.0, eSendNone)                                 \
    X(LDT_LIST_PWR_DEF, LIST, LC_LIST_DATA, ListPowerDef, TYPE_DOUBLE, 1.0, eSendNone)                                 \
    X(LDT_LIST_DWLTIME_MIN, LIST, LC_LIST_DATA, ListDwellTimeMin, TYPE_DOUBLE, 1e9, eSendPri1)                         \
    X(LDT_LIST_DWLTIME_MAX, LIST, LC_LIST_DATA, ListDwellTimeMax, TYPE_DOUBLE, 1e9, eSendNone)                         \
    X(LDT_LIST_DWLTIME_DEF, LIST, LC_LIST_DATA, ListDwellTimeDef, TYPE_DOUBLE, 1e9, eSendNone)                         \
    X(LDT_PATT_STEPS_MIN, LIST, LC_LIST_DATA, PatternStepsMin, TYPE_INT32, 1.0, eSendNone)                             \
    X(LDT_PATT_STEPS_MAX, LIST, LC_LIST_DATA, PatternStepsMax, TYPE_INT32, 1.0, eSendNone)                             \
    X(LDT_PATT_STEPS_DEF, LIST, LC_LIST_DATA, PatternStepsDef, TYPE_INT32, 1.0, eSendNone)                             \
    X(LDT_PATT_TIME_MIN, LIST, LC_LIST_DATA, PatternTimeMin, TYPE_DOUBLE, 1e9, eSendNone)                              \
    X(LDT_PATT_TIME_MAX, LIST, LC_LIST_DATA, PatternTimeMax, TYPE_DOUBLE, 1e9, eSendNone)                              \
    X(LDT_PATT_TIME_DEF, LIST, LC_LIST_DATA, PatternTimeDef, TYPE_DOUBLE, 1e9, eSendNone)                              \
    X(LDT_AM_STAT, MODULATIONS, LC_MODULATIONS_DATA, AMState, TYPE_BOOL, 1.0, eSendPri2)                               \
    X(LDT_AM_SRC, MODULATIONS, LC_MODULATIONS_DATA, AMSrcMode, TYPE_STRING, 1.0, eSendPri1)                            \
    X(LDT_AM_FREQ, MODULATIONS, LC_MODULATIONS_DATA, AMModFreq, TYPE_DOUBLE, 1.0, eSendPri1)                           \
    X(LDT_AM_FREQ_MIN, MODULATIONS, LC_MODULATIONS_DATA, AMModFreqMin, TYPE_DOUBLE, 1.0, eSendNone)                    \
    X(LDT_AM_FREQ_MAX, MODULATIONS, LC_MODULATIONS_DATA, AMModFreqMax, TYPE_DOUBLE, 1.0, eSendNone)                    \
    X(LDT_AM_DEPT, MODULATIONS, LC_MODULATIONS_DATA, AMModeDepth, TYPE_DOUBLE, 1.0, eSendPri1)                         \
    X(LDT_AM_DEPT_MIN, MODULATIONS, LC_MODULATIONS_DATA, AMModeDepthMin, TYPE_DOUBLE, 1.0, eSendNone)                  \
    X(LDT_AM_DEPT_MAX, MODULATIONS, LC_MODULATIONS_DATA, AMModeDepthMax, TYPE_DOUBLE, 1.0, eSendNone)                  \
    X(LDT_FM_STAT, MODULATIONS, LC_MODULATIONS_DATA, FMState, TYPE_BOOL, 1.0, eSendPri2)                               \
    X(LDT_FM_SRC, MODULATIONS, LC_MODULATIONS_DATA, FMSrcMode, TYPE_STRING, 1.0, eSendPri1)                            \
    X(LDT_FM_FREQ, MODULATIONS, LC_MODULATIONS_DATA, FMModFreq, TYPE_DOUBLE, 1.0, eSendPri1)                           \
    X(LDT_FM_FREQ_MIN, MODULATIONS, LC_MODULATIONS_DATA, FMModFreqMin, TYPE_DOUBLE, 1.0, eSendNone)                    \
    X(LDT_FM_FREQ_MAX, MODULATIONS, LC_MODULATIONS_DATA, FMModFreqMax, TYPE_DOUBLE, 1.0, eSendNone)                    \
    X(LDT_FM_DEV, MODULATIONS, LC_MODULATIONS_DATA, FMModeDev, TYPE_DOUBLE, 1.0, eSendPri1)                            \
    X(LDT_FM_DEV_MIN, MODULATIONS, LC_MODULATIONS_DATA, FMModeDevMin, TYPE_DOUBLE, 1.0, eSendNone)                     \
    X(LDT_FM_DEV_MAX, MODULATIONS, LC_MODULATIONS_DATA, FMModeDevMax, TYPE_DOUBLE, 1.0, eSendNone)                     \
    X(LDT_PM_STAT, MODULATIONS, LC_MODULATIONS_DATA, PMState, TYPE_BOOL, 1.0, eSendPri2)                               \
    X(LDT_PM_SRC, MODULATIONS, LC_MODULATIONS_DATA, PMSrcMode, TYPE_STRING, 1.0, eSendPri1)                            \
    X(LDT_PM_FREQ, MODULATIONS, LC_MODULATIONS_DATA, PMModFreq, TYPE_DOUBLE, 1.0, eSendPri1)                           \
    X(LDT_PM_FREQ_MIN, MODULATIONS, LC_MODULATIONS_DATA, PMModFreqMin, TYPE_DOUBLE, 1.0, eSendNone)                    \
    X(LDT_PM_FREQ_MAX, MODULATIONS, LC_MODULATIONS_DATA, PMModFreqMax, TYPE_DOUBLE, 1.0, eSendNone)                    \
    X(LDT_PM_DEV, MODULATIONS, LC_MODULATIONS_DATA, PMModeDev, TYPE_DOUBLE, 1.0, eSendPri1)                            \
    X(LDT_PM_DEV_MIN, MODULATIONS, LC_MODULATIONS_DATA, PMModeDevMin, TYPE_DOUBLE, 1.0, eSendNone)                     \
    X(LDT_PM_DEV_MAX, MODULATIONS, LC_MODULATIONS_DATA, PMModeDevMax, TYPE_DOUBLE, 1.0, eSendNone)                     \
    X(LDT_PULS_STAT, MODULATIONS, LC_MODULATIONS_DATA, PulseMState, TYPE_BOOL, 1.0, eSendPri2)                         \
    X(LDT_PULS_SRC, MODULATIONS, LC_MODULATIONS_DATA, PulseMSrcMode, TYPE_STRING, 1.0, eSendPri1)                      \
    X(LDT_PULS_FREQ, MODULATIONS, LC_MODULATIONS_DATA, PulseMModFreq, TYPE_DOUBLE, 1.0, eSendPri1)                     \
    X(LDT_PULS_FREQ_MIN, MODULATIONS, LC_MODULATIONS_DATA, PulseMModFreqMin, TYPE_DOUBLE, 1.0, eSendNone)              \
    X(LDT_PULS_FREQ_MAX, MODULATIONS, LC_MODULATIONS_DATA, PulseMModFreqMax, TYPE_DOUBLE, 1.0, eSendNone)              \
    X(LDT_PULS_WIDTH, MODULATIONS, LC_MODULATIONS_DATA, PulseMModeWidth, TYPE_DOUBLE, 1e9, eSendPri1)                  \
    X(LDT_PULS_WIDTH_MIN, MODULATIONS, LC_MODULATIONS_DATA, PulseMModeWidthMin, TYPE_DOUBLE, 1e9, eSendNone)           \
    X(LDT_PULS_WIDTH_MAX, MODULATIONS, LC_MODULATIONS_DATA, PulseMModeWidthMax, TYPE_DOUBLE, 1e9, eSendNone)           \
    X(LDT_FRS_STAT, MODULATIONS, LC_MODULATIONS_DATA, FRSWeepState, TYPE_BOOL, 1.0, eSendPri2)                         \
    X(LDT_FRS_START, MODULATIONS, LC_MODULATIONS_DATA, FRSWeepStart, TYPE_DOUBLE, 1.0, eSendPri1)                      \
    X(LDT_FRS_START_MIN, MODULATIONS, LC_MODULATIONS_DATA, FRSWeepStartMin, TYPE_DOUBLE, 1.0, eSendNone)               \
    X(LDT_FRS_START_MAX, MODULATIONS, LC_MODULATIONS_DATA, FRSWeepStartMax, TYPE_DOUBLE, 1.0, eSendNone)               \
    X(LDT_FRS_STOP, MODULATIONS, LC_MODULATIONS_DATA, FRSWeepStop, TYPE_DOUBLE, 1.0, eSendPri1)                        \
    X(LDT_FRS_STOP_MIN, MODULATIONS, LC_MODULATIONS_DATA, FRSWeepStopMin, TYPE_DOUBLE, 1.0, eSendNone)                 \
    X(LDT_FRS_STOP_MAX, MODULATIONS, LC_MODULATIONS_DATA, FRSWeepStopMax, TYPE_DOUBLE, 1.0, eSendNone)                 \
    X(LDT_FRS_STEPS, MODULATIONS, LC_MODULATIONS_DATA, FRSWeepSteps, TYPE_INT32, 1.0, eSendPri1)                       \
    X(LDT_FRS_STEPS_MIN, MODULATIONS, LC_MODULATIONS_DATA, FRSWeepStepsMin, TYPE_INT32, 1.0, eSendNone)                \
    X(LDT_FRS_STEPS_MAX, MODULATIONS, LC_MODULATIONS_DATA, FRSWeepStepsMax, TYPE_INT32, 1.0, eSendNone)                \
    X(LDT_FRS_STEP_TIME, MODULATIONS, LC_MODULATIONS_DATA, FRSWeepStepTime, TYPE_DOUBLE, 1e9, eSendPri1)               \
    X(LDT_FRS_STEP_TIME_MIN, MODULATIONS, LC_MODULATIONS_DATA, FRSWeepStepTimeMin, TYPE_DOUBLE, 1e9, eSendNone)        \
    X(LDT_FRS_STEP_TIME_MAX, MODULATIONS, LC_MODULATIONS_DATA, FRSWeepStepTimeMax, TYPE_DOUBLE, 1e9, eSendNone)        \
    X(LDT_FRS_DIR, MODULATIONS, LC_MODULATIONS_DATA, FRSWeepDir, TYPE_STRING, 1.0, eSendPri1)                          \
    X(LDT_PRS_STAT, MODULATIONS, LC_MODULATIONS_DATA, PRSWeepState, TYPE_BOOL, 1.0, eSendPri2)                         \
    X(LDT_PRS_START, MODULATIONS, LC_MODULATIONS_DATA, PRSWeepStart, TYPE_DOUBLE, 1.0, eSendPri1)                      \
    X(LDT_PRS_START_MIN, MODULATIONS, LC_MODULATIONS_DATA, PRSWeepStartMin, TYPE_DOUBLE, 1.0, eSendNone)               \
    X(LDT_PRS_START_MAX, MODULATIONS, LC_MODULATIONS_DATA, PRSWeepStartMax, TYPE_DOUBLE, 1.0, eSendNone)               \
    X(LDT_PRS_STOP, MODULATIONS, LC_MODULATIONS_DATA, PRSWeepStop, TYPE_DOUBLE, 1.0, eSendPri1)                        \
    X(LDT_PRS_STOP_MIN, MODULATIONS, LC_MODULATIONS_DATA, PRSWeepStopMin, TYPE_DOUBLE, 1.0, eSendNone)                 \
    X(LDT_PRS_STOP_MAX, MODULATIONS, LC_MODULATIONS_DATA, PRSWeepStopMax, TYPE_DOUBLE, 1.0, eSendNone)                 \
    X(LDT_PRS_STEPS, MODULATIONS, LC_MODULATIONS_DATA, PRSWeepSteps, TYPE_INT32, 1.0, eSendPri1)                       \
    X(LDT_PRS_STEPS_MIN, MODULATIONS, LC_MODULATIONS_DATA, PRSWeepStepsMin, TYPE_INT32, 1.0, eSendNone)                \
    X(LDT_PRS_STEPS_MAX, MODULATIONS, LC_MODULATIONS_DATA, PRSWeepStepsMax, TYPE_INT32, 1.0, eSendNone)                \
    X(LDT_PRS_STEP_TIME, MODULATIONS, LC_MODULATIONS_DATA, PRSWeepStepTime, TYPE_DOUBLE, 1e9, eSendPri1)               \
    X(LDT_PRS_STEP_TIME_MIN, MODULATIONS, LC_MODULATIONS_DATA, PRSWeepStepTimeMin, TYPE_DOUBLE, 1e9, eSendNone)        \
    X(LDT_PRS_STEP_TIME_MAX, MODULATIONS, LC_MODULATIONS_DATA, PRSWeepStepTimeMax, TYPE_DOUBLE, 1e9, eSendNone)        \
    X(LDT_PRS_DIR, MODULATIONS, LC_MODULATIONS_DATA, PRSWeepDir, TYPE_STRING, 1.0, eSendPri1)                          \
    X(LDT_INF_MODEL, SYSTEM, LC_SYSTEM_DATA, Model, TYPE_STRING, 1.0, eSendNone)                                       \
    X(LDT_INF_SERIAL, SYSTEM, LC_SYSTEM_DATA, Serial, TYPE_STRING, 1.0, eSendNone)                                     \
    X(LDT_INF_TYPE, SYSTEM, LC_SYSTEM_DATA, type, TYPE_STRING, 1.0, eSendNone)                                         \
    X(LDT_TEMP, SYSTEM, LC_SYSTEM_DATA, Temperature, TYPE_DOUBLE, 1.0, eSendNone)                                      \
    X(LDT_BATT, SYSTEM, LC_SYSTEM_DATA, Battery, TYPE_INT32, 1.0, eSendNone)                                           \
    X(LDT_CURRENT_STATUS, SYSTEM, LC_SYSTEM_DATA, CurrentStatus, TYPE_INT32, 1.0, eSendNone)                           \
    X(LDT_CALIB_DATE, SYSTEM, LC_SYSTEM_DATA, CalibrationDate, TYPE_STRING, 1.0, eSendNone)                            \
    X(LDT_OPT, SYSTEM, LC_SYSTEM_DATA, Options, TYPE_STRING, 1.0, eSendNone)                                           \
    X(LDT_MANUFACT, SYSTEM, LC_SYSTEM_DATA, Manufacture, TYPE_STRING, 1.0, eSendNone)                                  \
    X(LDT_HARD, SYSTEM, LC_SYSTEM_DATA, Hardware, TYPE_STRING, 1.0, eSendNone)                                         \
    X(LDT_FIRM, SYSTEM, LC_SYSTEM_DATA, Firmware, TYPE_STRING, 1.0, eSendNone)                                         \
    X(LDT_FPGA, SYSTEM, LC_SYSTEM_DATA, Fpga, TYPE_STRING, 1.0, eSendNone)                                             \
    X(LDT_SCPI, SYSTEM, LC_SYSTEM_DATA, Scpi, TYPE_STRING, 1.0, eSendNone)                                             \
    X(LDT_IF_NAME, SYSTEM, LC_SYSTEM_DATA, Interface, TYPE_STRING, 1.0, eSendNone)                                     \
    X(LDT_IF_ADDR, SYSTEM, LC_SYSTEM_DATA, Address, TYPE_STRING, 1.0, eSendNone)                                       \
    X(LDT_IF_MASK, SYSTEM, LC_SYSTEM_DATA, Mask, TYPE_STRING, 1.0, eSendNone)                                          \
    X(LDT_IF_GATE, SYSTEM, LC_SYSTEM_DATA, GATeway, TYPE_STRING, 1.0, eSendNone)                                       \
    X(LDT_IF_PORT, SYSTEM, LC_SYSTEM_DATA, Port, TYPE_STRING, 1.0, eSendNone)                                          \
    X(LDT_IF_DNS1, SYSTEM, LC_SYSTEM_DATA, Dns1, TYPE_STRING, 1.0, eSendNone)                                          \
    X(LDT_IF_DNS2, SYSTEM, LC_SYSTEM_DATA, Dns2, TYPE_STRING, 1.0, eSendNone)                                          \
    X(LDT_IF_MAC, SYSTEM, LC_SYSTEM_DATA, MACaddr, TYPE_STRING, 1.0, eSendNone)                                        \
    X(LDT_IF_DHCP, SYSTEM, LC_SYSTEM_DATA, DHCP, TYPE_BOOL, 1.0, eSendNone)                                            \
    X(LDT_BOOT_P, SYSTEM, LC_SYSTEM_DATA, BOOTp, TYPE_BOOL, 1.0, eSendNone)                                            \
    X(LDT_HOST, SYSTEM, LC_SYSTEM_DATA, HOSTname, TYPE_STRING, 1.0, eSendNone)                                         \
    X(LDT_KEEPALIVE_STATE, SYSTEM, LC_SYSTEM_DATA, KEEPaliveState, TYPE_BOOL, 1.0, eSendNone)                          \
    X(LDT_KEEPALIVE_TIMEOUT, SYSTEM, LC_SYSTEM_DATA, KEEPaliveTimeout, TYPE_INT32, 1.0, eSendNone)                     \
    X(LDT_KEEPALIVE_PROBES, SYSTEM, LC_SYSTEM_DATA, KEEPaliveProbes, TYPE_INT32, 1.0, eSendNone)                       \
    X(LDT_BATT_LOW_ALARM, SYSTEM, LC_SYSTEM_DATA, LowLevelBatAlarm, TYPE_INT32, 1.0, eSendNone)

// Whether the map's stored type may be used with a member of the given declared type, decided at
// compile time. Only the branch for that member's type is compiled; a member of any other type
// yields false, which fails the storedTypesFit assert.
template <typename Member>
constexpr bool storedTypeFits(ValueTypes type)
{
    // OnOff accepts only TYPE_BOOL, int32_t only TYPE_INT32, double only TYPE_DOUBLE and the text
    // buffer only TYPE_STRING; uint32_t alone accepts two stored types.
    if constexpr (std::is_same<Member, OnOff>::value)
        return type == TYPE_BOOL;
    else if constexpr (std::is_same<Member, int32_t>::value)
        return type == TYPE_INT32;
    else if constexpr (std::is_same<Member, uint32_t>::value)
        return type == TYPE_UINT32 || type == TYPE_INT32;  // counts are read and written as INT32
    else if constexpr (std::is_same<Member, double>::value)
        return type == TYPE_DOUBLE;
    else if constexpr (std::is_same<Member, char[KAVRI_TEXT_SIZE]>::value)
        return type == TYPE_STRING;
    else
        return false;
}

// Reduces each element row to its tag, so the tags can be checked against their row positions.
#define KAVRI_ROW_TAG(tag, group, Group, member, type, factor, send) tag,
// One entry per row of KAVRI_ELEMENTS, in row order; its length is compared with
// KAVRI_ELEMENT_COUNT below, so a row added without a matching tag count fails the build.
constexpr KavriElement kRowTags[] = {KAVRI_ELEMENTS(KAVRI_ROW_TAG)};

// Reduces each row to whether its stored type fits the member's declared type, evaluated as a
// constant per row.
#define KAVRI_ROW_FITS(tag, group, Group, member, type, factor, send) storedTypeFits<decltype(Group::member)>(type),
// One bool per row, in row order; storedTypesFit requires all of them to be true.
constexpr bool kRowTypeFits[] = {KAVRI_ELEMENTS(KAVRI_ROW_FITS)};

}  // namespace

// The row's pos is the group's offset in KAVRI_CONFIG plus the member's offset in its group, so it
// counts bytes from the start of the whole record; for example, a group at offset 96 and a member
// at offset 8 in it give pos 104. The size is the member's own sizeof, so a text member spans its
// whole buffer.
#define KAVRI_MAP_ROW(tag, group, Group, member, type, factor, send)                                                   \
    {static_cast<uint32_t>(offsetof(KAVRI_CONFIG, group) + offsetof(Group, member)), factor, type,                     \
     static_cast<uint32_t>(sizeof(Group::member)), send},

// The element rows in KAVRI_ELEMENTS order, followed by the end row, which has pos KAVRI_MAP_END
// and size 0. The expansion leaves a trailing comma after the last element row, which is what lets
// the end row follow directly.
constexpr KavriElementData KavriData::kavriMap[KAVRI_MAP_ROWS] = {
    KAVRI_ELEMENTS(KAVRI_MAP_ROW){KAVRI_MAP_END, 1.0, TYPE_INT32, 0, eSendNone},
};

namespace {

// Row i must carry tag i, so kavriMap[tag] is the row of that element; a row inserted out of place
// fails the build instead of shifting every later lookup.
constexpr bool rowsInTagOrder()
{
    for (int i = 0; i < KAVRI_ELEMENT_COUNT; ++i)
        if (kRowTags[i] != i) return false;
    return true;
}

// True only when every row passed storedTypeFits for its member.
constexpr bool storedTypesFit()
{
    for (bool fits : kRowTypeFits)
        if (!fits) return false;
    return true;
}

// Treats each row as the byte range [pos, pos + size); ranges that only touch do not overlap. For
// example, pos 0 size 4 and pos 4 size 8 give 0 < 12 but not 4 < 4, so no overlap.
constexpr bool overlaps(const KavriElementData& a, const KavriElementData& b)
{
    return a.pos < b.pos + b.size && b.pos < a.pos + a.size;
}

// Members do not overlap and, with the 13 four-byte padding gaps, fill the record.
constexpr bool membersTileTheRecord()
{
    // The sum of member sizes; with no overlaps and every row inside the record, this sum plus the
    // padding equals sizeof(KAVRI_CONFIG) only when no other byte is left uncovered.
    uint32_t covered = 0;
    for (int i = 0; i < KAVRI_ELEMENT_COUNT; ++i) {
        const KavriElementData& row = KavriData::kavriMap[i];
        // The end marker must not appear among element rows, and each member must end within the
        // record.
        if (row.pos == KAVRI_MAP_END || row.pos + row.size > sizeof(KAVRI_CONFIG)) return false;
        // Each pair of rows is compared once: for 144 rows that is 144·143/2 = 10296 pairs, all
        // evaluated at compile time.
        for (int j = i + 1; j < KAVRI_ELEMENT_COUNT; ++j)
            if (overlaps(row, KavriData::kavriMap[j])) return false;
        covered += row.size;
    }
    // The padding is fixed at 13 gaps of 4 bytes, so a layout change that adds or removes padding
    // trips this check even when every row is right, and this count must then follow the new
    // layout.
    return covered + 13 * 4 == sizeof(KAVRI_CONFIG);
}

// Only times carry the factor 1e9.
constexpr bool factorsAreOneOrNanoseconds()
{
    // A factor of 1.0 is allowed on any row, while 1e9 is allowed only on TYPE_DOUBLE rows; for
    // example, TriggerDelay (double, 1e9) passes, but a TYPE_INT32 row with 1e9 fails.
    for (int i = 0; i < KAVRI_ELEMENT_COUNT; ++i) {
        const KavriElementData& row = KavriData::kavriMap[i];
        if (row.factor != 1.0 && !(row.factor == 1e9 && row.type == TYPE_DOUBLE)) return false;
    }
    return true;
}

// How a push format must match its map row: Switch needs a bool, Count either integer type, Number
// a double with factor 1, Seconds a double with factor 1e9 and Word a string; a format value
// outside these five gives false after the switch.
constexpr bool formatFits(PushFormat format, const KavriElementData& row)
{
    switch (format) {
    case PushFormat::Switch:
        return row.type == TYPE_BOOL;
    case PushFormat::Count:
        return row.type == TYPE_INT32 || row.type == TYPE_UINT32;
    case PushFormat::Number:
        return row.type == TYPE_DOUBLE && row.factor == 1.0;
    case PushFormat::Seconds:
        return row.type == TYPE_DOUBLE && row.factor == 1e9;
    case PushFormat::Word:
        return row.type == TYPE_STRING;
    }
    return false;
}

// A recall sends an element in the pass the map gives it, spelt as its stored type reads.
constexpr bool setupPushAgreesWithTheMap()
{
    // The element index is checked first so that reading kavriMap stays in range; each push row's
    // pass must equal the map's send class, and its format must fit the row.
    for (const SetupPushRow& push : kSetupPush) {
        if (push.element < 0 || push.element >= KAVRI_ELEMENT_COUNT) return false;
        const KavriElementData& row = KavriData::kavriMap[push.element];
        // For example, a push of TriggerDelay must use pass eSendPri1 and format Seconds, because
        // its row is a double with factor 1e9; Number, or eSendNone, would fail.
        if (row.send != push.pass || !formatFits(push.format, row)) return false;
    }
    return true;
}

// Pins the last tag at 143, giving 144 elements; adding or removing an element means updating this
// value along with the rows.
static_assert(LDT_BATT_LOW_ALARM == 143, "144 elements");
// Every element has exactly one row in KAVRI_ELEMENTS.
static_assert(sizeof(kRowTags) / sizeof(kRowTags[0]) == KAVRI_ELEMENT_COUNT, "one row per element");
static_assert(rowsInTagOrder(), "rows of the element map must be in tag order");
static_assert(storedTypesFit(), "a stored type does not fit its member");
// No two members share bytes, each stays inside the record, and together with the padding they
// fill it.
static_assert(membersTileTheRecord(), "the element map must cover every member of the record once");
static_assert(factorsAreOneOrNanoseconds(), "factor other than 1 or 1e9");
// The row just past the elements must be the end row, which has pos KAVRI_MAP_END and size 0.
static_assert(KavriData::kavriMap[KAVRI_ELEMENT_COUNT].pos == KAVRI_MAP_END &&
                  KavriData::kavriMap[KAVRI_ELEMENT_COUNT].size == 0,
              "the map ends with its end row");
// Every row of kSetupPush refers to a real element and agrees with that element's send class and
// stored type.
static_assert(setupPushAgreesWithTheMap(), "a setup push row disagrees with the element map");

}  // namespace
