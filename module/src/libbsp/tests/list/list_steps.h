// A list step as the tests of the list engine write them.
#pragma once

#include "bsp/bsp_types.h"

#include <cstdint>

namespace list_test {

inline stStepUpdate_t step(uint32_t index, double hz, float dBm = 0.0f, double seconds = 1e-3, bool last = false,
                           bool advance = false)
{
    stStepUpdate_t s{};
    s.step = index;
    s.freqHz = hz;
    s.power = dBm;
    s.stepDwellTime = seconds;
    s.lastStep = last;
    s.advanced = advance;
    return s;
}

}  // namespace list_test
