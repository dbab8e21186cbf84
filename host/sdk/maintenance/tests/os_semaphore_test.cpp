// The counting semaphore: counts and maxima, waits that end by a release or by their
// deadline, and the deadline arithmetic.
#include "COSSemaphore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace OrvakElec::Kavri;

// A script step either acquires or releases.
enum class Op {
    Acquire,
    Release
};

// The timeout is in milliseconds, as the deadline cases show (1500 adds 1.5 s). expected is read
// only for Acquire.
struct Step {
    Op op;
    u32 timeout;
    tOSStatus expected;  // for Acquire
};

// In the first case, with initial 1 and maximum 1, one acquire succeeds and the second fails at
// once. Two releases then leave the count at 1, so one acquire succeeds and the next times out
// after 20 ms. In the second case, three releases on maximum 2 leave the count at 2, so two
// acquires succeed and a third fails.
TEST(OSSemaphore, CountsUpToItsMaximum)
{
    const struct {
        u32 initial, maximum;
        std::vector<Step> steps;
    } cases[] = {
        // The server's lock: a release at the maximum is dropped.
        {1,
         1,
         {{Op::Acquire, kOSTimeoutInfinite, kOSStatusSuccess},
          {Op::Acquire, kOSTimeoutNone, kOSStatusOperationTimedOut},
          {Op::Release, 0, kOSStatusSuccess},
          {Op::Release, 0, kOSStatusSuccess},
          {Op::Acquire, kOSTimeoutNone, kOSStatusSuccess},
          {Op::Acquire, 20, kOSStatusOperationTimedOut}}},
        // A counting one keeps several units, and no more than its maximum.
        {0,
         2,
         {{Op::Acquire, kOSTimeoutNone, kOSStatusOperationTimedOut},
          {Op::Release, 0, kOSStatusSuccess},
          {Op::Release, 0, kOSStatusSuccess},
          {Op::Release, 0, kOSStatusSuccess},
          {Op::Acquire, kOSTimeoutNone, kOSStatusSuccess},
          {Op::Acquire, 20, kOSStatusSuccess},
          {Op::Acquire, kOSTimeoutNone, kOSStatusOperationTimedOut}}},
    };
    for (const auto& c : cases) {
        COSSemaphore semaphore(c.initial, c.maximum);
        EXPECT_FALSE(semaphore.IsException());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            if (step.op == Op::Release) {
                semaphore.Release();
                continue;
            }
            // The preset status is not one the script expects, so an Acquire that left it unset
            // would fail the check.
            tOSStatus status = kOSStatusSoftwareFault;
            semaphore.Acquire(step.timeout, status);
            EXPECT_EQ(status, step.expected) << "maximum " << c.maximum << ", step " << i;
        }
    }
}

TEST(OSSemaphore, TimedWaitEndsWithAReleaseFromAnotherThread)
{
    COSSemaphore semaphore(0, 1);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        semaphore.Release();
    });
    tOSStatus status = kOSStatusSoftwareFault;
    // The 60 s limit is far beyond the 100 ms the releaser sleeps, so success means the release
    // woke the wait.
    semaphore.Acquire(60000, status);
    releaser.join();
    EXPECT_EQ(status, kOSStatusSuccess);
    // After that success, the count is back at 0.
    semaphore.Acquire(kOSTimeoutNone, status);
    EXPECT_EQ(status, kOSStatusOperationTimedOut) << "the released unit was taken";
}

TEST(OSSemaphore, InfiniteWaitEndsWithARelease)
{
    COSSemaphore semaphore(0, 1);
    // The release may run before or after the wait starts, and the acquire must succeed either
    // way.
    std::thread releaser([&] { semaphore.Release(); });
    tOSStatus status = kOSStatusSoftwareFault;
    semaphore.Acquire(kOSTimeoutInfinite, status);
    releaser.join();
    EXPECT_EQ(status, kOSStatusSuccess);
}

TEST(OSSemaphore, TimedWaitExpiresWithoutARelease)
{
    COSSemaphore semaphore(0, 1);
    tOSStatus status = kOSStatusSoftwareFault;
    // With no release, the 100 ms wait must end by its deadline.
    semaphore.Acquire(100, status);
    EXPECT_EQ(status, kOSStatusOperationTimedOut);
    semaphore.Acquire(kOSTimeoutNone, status);
    EXPECT_EQ(status, kOSStatusOperationTimedOut) << "the count is still 0";
}

// For example, 10.7 s plus 1500 ms carries into 12.2 s, and 5.999999999 s plus 1 ms gives
// 6.000999999 s. The value 0xFFFFFFFE ms is 4294967 s plus 294 ms, which checks the conversion for
// 32-bit overflow.
TEST(OSSemaphore, DeadlineCarriesIntoTheSeconds)
{
    const struct {
        timespec now;
        u32 timeout;
        timespec deadline;
    } cases[] = {
        {{10, 700000000}, 1500, {12, 200000000}},
        {{10, 700000000}, 0, {10, 700000000}},
        {{5, 999999999}, 1, {6, 999999}},
        {{0, 0}, 999, {0, 999000000}},
        {{100, 0}, 0xFFFFFFFEu, {100 + 4294967, 294000000}},
    };
    for (const auto& c : cases) {
        const timespec deadline = semaphoreDeadline(c.now, c.timeout);
        EXPECT_EQ(deadline.tv_sec, c.deadline.tv_sec) << c.timeout;
        EXPECT_EQ(deadline.tv_nsec, c.deadline.tv_nsec) << c.timeout;
    }
}

}  // namespace
