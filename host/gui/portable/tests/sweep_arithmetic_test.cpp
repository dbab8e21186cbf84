// The sweep arithmetic as tables: step size and derived stop, total time and time per step,
// and the counts below 2 (or 0) that must never divide.
#include "gui_portable/sweep_arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

using namespace OrvakElec::HandheldGui;

TEST(SweepArithmetic, StepSizeAndStopFollowEachOther)
{
    const struct {
        double start;
        double stop;
        uint32_t steps;
        double stepSize;
    } cases[] = {
        {1e9, 2e9, 11, 100e6}, {1e9, 2e9, 2, 1e9}, {2e9, 1e9, 3, -500e6},
        {-10, 0, 11, 1},       {5e8, 5e8, 101, 0}, {100e3, 20e9, 4096, (20e9 - 100e3) / 4095},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        EXPECT_DOUBLE_EQ(sweep::stepSize(c.start, c.stop, c.steps), c.stepSize);
        const std::optional<double> stop = sweep::stopFor(c.start, c.stepSize, c.steps);
        ASSERT_TRUE(stop.has_value());
        EXPECT_NEAR(*stop, c.stop, std::abs(c.stop) * 1e-15);
    }
}

TEST(SweepArithmetic, FewerThanTwoStepsNeverDivide)
{
    for (const uint32_t steps : {0u, 1u}) {
        SCOPED_TRACE(steps);
        EXPECT_EQ(sweep::stepSize(1e9, 2e9, steps), 0.0);
        EXPECT_EQ(sweep::stepSize(2e9, 1e9, steps), 0.0);
        EXPECT_FALSE(sweep::stopFor(1e9, 1e6, steps).has_value());
    }
    EXPECT_FALSE(sweep::stepTimeFor(10000, 0).has_value());
    EXPECT_EQ(sweep::totalTime(0, 1e6), 0.0);
}

TEST(SweepArithmetic, TimePerStepIsTheTotalInWholeNanoseconds)
{
    const struct {
        double total;  // ns, as entered
        uint32_t steps;
        double stepTime;
        double totalAgain;  // steps x time per step
    } cases[] = {
        {10000, 3, 3333, 9999},          // 10 µs over 3 steps
        {10000.9, 3, 3333, 9999},        // the entry's fraction is cut first
        {9999, 10000, 0, 0},             // less than 1 ns a step
        {1e9, 1001, 999000, 999999000},  // 1 s over 1001 steps
        {-5000, 3, 0, 0},                // a negative total reads 0
        {7, 1, 7, 7},
        {1e19, 2, 5e18, 1e19},  // past 2^53: still whole ns, no overflow
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        const std::optional<double> stepTime = sweep::stepTimeFor(c.total, c.steps);
        ASSERT_TRUE(stepTime.has_value());
        EXPECT_EQ(*stepTime, c.stepTime);
        EXPECT_EQ(sweep::totalTime(c.steps, *stepTime), c.totalAgain);
    }
}

TEST(SweepArithmetic, WholeNanosecondsCutTowardsZeroAndNeverGoNegative)
{
    const struct {
        double entered;
        double whole;
    } cases[] = {{3333.999, 3333}, {0.5, 0},   {-0.5, 0},
                 {-1e12, 0},       {1e3, 1e3}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases) EXPECT_EQ(sweep::wholeNanoseconds(c.entered), c.whole) << c.entered;
}

}  // namespace
