// Types of the frequency plan: the DDS tuning word, the settings of one frequency as the list
// engine stores them, and one DDS register initialisation.
#pragma once

#include <cstdint>

// DDS tuning word with programmable modulus: the output is clock * (FTW + A / B) / 2^32.
struct sftw_t {
    uint32_t FTW = 0;
    uint32_t A = 0;
    uint32_t B = 1;
};

// The frequency settings of one step; freqBand is left to the caller.
struct stFreqParam_t {
    uint32_t cwFreqReg = 0;  // CW configuration word
    uint32_t ftw = 0;
    uint32_t modulusA = 0;
    uint32_t modulusB = 1;
    uint32_t ddsClk = 0;    // clock index
    uint32_t cwClkReg = 0;  // DDS clock configuration code
    uint32_t freqBand = 0;
};

struct ddsReg {
    uint32_t addr;
    uint32_t data;
};
