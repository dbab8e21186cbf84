// The arithmetic between a sweep's start, stop, number of steps and step size, and between its
// number of steps, time per step and total time. The sweep screen's setters call these; no
// operation divides by zero: with fewer than 2 steps there is no step size to derive a stop
// from, and with 0 steps no time per step from a total.
#pragma once

#include <cstdint>
#include <optional>

namespace OrvakElec::HandheldGui::sweep {

// (stop - start) / (steps - 1); 0 with fewer than 2 steps.
double stepSize(double start, double stop, uint32_t steps);
// start + (steps - 1) x step size; nothing with fewer than 2 steps.
std::optional<double> stopFor(double start, double stepSize, uint32_t steps);
// steps x time per step, in ns.
double totalTime(uint32_t steps, double stepTime);
// A time entry in whole ns: the fraction cut, a negative (or NaN) entry 0.
double wholeNanoseconds(double ns);
// The time per step of a total in whole ns (the remainder dropped); nothing with 0 steps.
std::optional<double> stepTimeFor(double totalNs, uint32_t steps);

}  // namespace OrvakElec::HandheldGui::sweep
