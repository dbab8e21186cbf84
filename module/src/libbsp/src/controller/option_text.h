// The option text (flash.inf slot O, written by the maintenance service from the option word):
// tokens separated by ",", decoded into the option word and the frequency and power limits.
#pragma once

#include "bsp/bsp_types.h"

struct OptionLimits {
    double freqMaxHz = 8e9;
    double freqMinHz = 50e3;
    double powMinDbm = -30.0;
    double powMaxDbm = 20.0;
};

// Only the first 127 characters and 20 tokens count; empty tokens count, a trailing ","
// adds none; tokens match exactly. A null text gives band 1 with modulation (17).
options_t decodeOptionText(const char* text, OptionLimits& limits);
