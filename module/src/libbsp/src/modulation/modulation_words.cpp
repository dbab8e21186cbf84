#include "modulation/modulation_registers.h"

#include "output/clamped_words.h"

namespace bsp {

namespace {
constexpr double kRateStepsPerHz = 34.359738368;  // 2^32 / 125 MHz
constexpr float kDepthFullScale = 16777215.0f;
constexpr double kPmFullScale = 32767.0;
constexpr double kPmSpanDegrees = 18000.0;
}  // namespace

uint32_t modulationRateWord(double hz)
{
    return truncToU32(hz * kRateStepsPerHz);
}

uint32_t amDepthWord(float percent)
{
    // The product is taken in single precision: 100 percent gives 16777214, one below full
    // scale, the code the modulator has always been driven with.
    const float scaled = percent * kDepthFullScale;
    return truncToU32(static_cast<double>(scaled) / 100.0);
}

uint32_t fmDeviationWord(double hz, double divider)
{
    return truncToU32(hz / divider);
}

uint32_t pmDeviationWord(double degrees)
{
    return truncToU32(degrees * kPmFullScale / kPmSpanDegrees);
}

}  // namespace bsp
