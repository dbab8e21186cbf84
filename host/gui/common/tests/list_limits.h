// The channel limits the list model's tests and fuzz target work against: 1 MHz to 20 GHz,
// -120 to 20 dBm, 100 ns to 10 s dwell; pattern times 20 ns to 1 s.
#pragma once

#include "gui_common/list_steps.h"

#include <cstdint>

inline FrequencyListLimits listLimits()
{
    FrequencyListLimits limits;
    limits.frequencyMin = 1e6;
    limits.frequencyMax = 20e9;
    limits.frequencyDefault = 1e9;
    limits.powerMin = -120;
    limits.powerMax = 20;
    limits.powerDefault = -10;
    limits.dwellMin = 100;
    limits.dwellMax = 10e9;
    limits.dwellDefault = 1e6;
    return limits;
}

inline PatternListLimits patternLimits(uint32_t loopsMin = 1, uint32_t loopsMax = 65535)
{
    PatternListLimits limits;
    limits.timeMin = 20;
    limits.timeMax = 1e9;
    limits.timeDefault = 800;
    limits.loopsMin = loopsMin;
    limits.loopsMax = loopsMax;
    limits.loopsDefault = 2;
    return limits;
}
