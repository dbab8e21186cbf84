#include "gui_portable/sweep_arithmetic.h"

#include <cmath>

namespace OrvakElec::HandheldGui::sweep {
namespace {

// Below this every whole number of ns is exact in both a double and an unsigned 64-bit word.
constexpr double kExactWhole = 9007199254740992.0;  // 2^53

}  // namespace

double stepSize(double start, double stop, uint32_t steps)
{
    if (steps < 2) return 0;
    return (stop - start) / (static_cast<double>(steps) - 1);
}

std::optional<double> stopFor(double start, double stepSize, uint32_t steps)
{
    if (steps < 2) return std::nullopt;
    return start + (static_cast<double>(steps) - 1) * stepSize;
}

double totalTime(uint32_t steps, double stepTime)
{
    return static_cast<double>(steps) * stepTime;
}

double wholeNanoseconds(double ns)
{
    if (!(ns > 0)) return 0;
    return std::trunc(ns);
}

std::optional<double> stepTimeFor(double totalNs, uint32_t steps)
{
    if (steps == 0) return std::nullopt;
    const double total = wholeNanoseconds(totalNs);
    if (total < kExactWhole) return static_cast<double>(static_cast<uint64_t>(total) / steps);
    return std::floor(total / steps);
}

}  // namespace OrvakElec::HandheldGui::sweep
