// What a recalled setup sends to a module: per element, the command header, how its value is
// spelt and in which pass it goes. Rows are in the order they are sent: every parameter
// first, then the switches that start an activity (RF output, modulations, sweeps), so a
// module never runs with half a setup. Headers are the host's long forms without their
// optional parts; kavri_map.cpp proves each row agrees with the element map, and the host's
// tests that each header is one of the host's commands carrying the element.
#pragma once

#include "datakavri/kavri_element.h"

#include <cstddef>
#include <iterator>

// How a pushed value is spelt.
enum class PushFormat {
    Switch,   // "ON" / "OFF"
    Count,    // whole number
    Number,   // "%.12g"
    Seconds,  // "%.12g" of the stored nanoseconds in seconds
    Word,     // the stored text, sent only as one plain SCPI word
};

struct SetupPushRow {
    KavriElement element;
    const char* header;
    PushFormat format;
    SendOnInit pass;
};

// clang-format off
inline constexpr SetupPushRow kSetupPush[] = {
    {LDT_INIT_RUN,       ":INITiate:CONTinuous",        PushFormat::Switch,  eSendPri1},
    {LDT_TRG_SRC,        ":TRIGger:SOURce",             PushFormat::Word,    eSendPri1},
    {LDT_TRG_EDGE,       ":TRIGger:EDGe",               PushFormat::Word,    eSendPri1},
    {LDT_TRG_ADV,        ":TRIGger:ADVance",            PushFormat::Word,    eSendPri1},
    {LDT_TRG_COUNT,      ":TRIGger:COUNt",              PushFormat::Count,   eSendPri1},
    {LDT_TRG_DELAY,      ":TRIGger:DELay",              PushFormat::Seconds, eSendPri1},
    {LDT_TRG_TIMER_TIME, ":TRIGger:TIMer:TIME",         PushFormat::Seconds, eSendPri1},
    {LDT_FREQ,           ":FREQuency",                  PushFormat::Number,  eSendPri1},
    {LDT_PWR,            ":POWer",                      PushFormat::Number,  eSendPri1},
    {LDT_PHASE,          ":PHASe",                      PushFormat::Number,  eSendPri1},
    {LDT_REF_OSC_FREQ,   ":ROSCillator:OUTP:FREQuency", PushFormat::Word,    eSendPri1},
    {LDT_AM_SRC,         ":AM:SOURce",                  PushFormat::Word,    eSendPri1},
    {LDT_AM_FREQ,        ":AM:INTernal:FREQuency",      PushFormat::Number,  eSendPri1},
    {LDT_AM_DEPT,        ":AM:DEPTh",                   PushFormat::Number,  eSendPri1},
    {LDT_FM_SRC,         ":FM:SOURce",                  PushFormat::Word,    eSendPri1},
    {LDT_FM_FREQ,        ":FM:INTernal:FREQuency",      PushFormat::Number,  eSendPri1},
    {LDT_FM_DEV,         ":FM:DEViation",               PushFormat::Number,  eSendPri1},
    {LDT_PM_FREQ,        ":PM:INTernal:FREQuency",      PushFormat::Number,  eSendPri1},
    {LDT_PM_DEV,         ":PM:DEViation",               PushFormat::Number,  eSendPri1},
    {LDT_PULS_SRC,       ":PULSe:SOURce",               PushFormat::Word,    eSendPri1},
    {LDT_PULS_FREQ,      ":PULSe:FREQuency",            PushFormat::Number,  eSendPri1},
    {LDT_PULS_WIDTH,     ":PULSe:WIDTh",                PushFormat::Seconds, eSendPri1},
    {LDT_FRS_START,      ":FRSWeep:STARt",              PushFormat::Number,  eSendPri1},
    {LDT_FRS_STOP,       ":FRSWeep:STOP",               PushFormat::Number,  eSendPri1},
    {LDT_FRS_STEPS,      ":FRSWeep:STEPs",              PushFormat::Count,   eSendPri1},
    {LDT_FRS_STEP_TIME,  ":FRSWeep:TIME",               PushFormat::Seconds, eSendPri1},
    {LDT_FRS_DIR,        ":FRSWeep:DIRection",          PushFormat::Word,    eSendPri1},
    {LDT_PRS_START,      ":PRSWeep:STARt",              PushFormat::Number,  eSendPri1},
    {LDT_PRS_STOP,       ":PRSWeep:STOP",               PushFormat::Number,  eSendPri1},
    {LDT_PRS_STEPS,      ":PRSWeep:STEPs",              PushFormat::Count,   eSendPri1},
    {LDT_PRS_STEP_TIME,  ":PRSWeep:TIME",               PushFormat::Seconds, eSendPri1},
    {LDT_PRS_DIR,        ":PRSWeep:DIRection",          PushFormat::Word,    eSendPri1},
    {LDT_RF_OUT,         ":OUTPut",                     PushFormat::Switch,  eSendPri2},
    {LDT_AM_STAT,        ":AM",                         PushFormat::Switch,  eSendPri2},
    {LDT_FM_STAT,        ":FM",                         PushFormat::Switch,  eSendPri2},
    {LDT_PM_STAT,        ":PM",                         PushFormat::Switch,  eSendPri2},
    {LDT_PULS_STAT,      ":PULSe",                      PushFormat::Switch,  eSendPri2},
    {LDT_FRS_STAT,       ":FRSWeep",                    PushFormat::Switch,  eSendPri2},
    {LDT_PRS_STAT,       ":PRSWeep",                    PushFormat::Switch,  eSendPri2},
};
// clang-format on

// The row of an element, or null when a recall does not send it.
constexpr const SetupPushRow* setupPushRow(int element)
{
    for (const SetupPushRow& row : kSetupPush)
        if (row.element == element) return &row;
    return nullptr;
}

// Every parameter comes before every switch, and an element has one row.
constexpr bool setupPushInPassOrder()
{
    for (size_t i = 0; i < std::size(kSetupPush); ++i) {
        if (kSetupPush[i].pass != eSendPri1 && kSetupPush[i].pass != eSendPri2) return false;
        for (size_t j = i + 1; j < std::size(kSetupPush); ++j)
            if (kSetupPush[j].element == kSetupPush[i].element || kSetupPush[j].pass < kSetupPush[i].pass) return false;
    }
    return true;
}
static_assert(setupPushInPassOrder(), "setup push rows: parameters before switches, one row per element");
