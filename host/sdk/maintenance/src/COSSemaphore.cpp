/*
 * Builds a counting semaphore from a pthread mutex and a condition variable bound to the monotonic
 * clock. Acquire and Release call AcquireN and ReleaseN through member pointers set in the
 * constructor, and both hold the mutex while they read or change the count. A release wakes one
 * waiter. A timed acquire turns its time-out into an absolute deadline with semaphoreDeadline,
 * then waits on the condition until that deadline.
 */
#include "COSSemaphore.h"

#include <cerrno>

namespace OrvakElec::Kavri {

namespace {

constexpr long kNsPerSecond = 1000000000L;
constexpr long kNsPerMs = 1000000L;
constexpr u32 kMsPerSecond = 1000;

}  // namespace

// Splits the milliseconds into whole seconds and a nanosecond remainder. Both nanosecond parts
// stay under a second, so one carry is enough: 5 s + 800,000,000 ns plus 1500 ms gives 6 s +
// 1,300,000,000 ns, which becomes 7 s + 300,000,000 ns.
timespec semaphoreDeadline(const timespec& now, u32 timeoutMs)
{
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + time_t(timeoutMs / kMsPerSecond);
    deadline.tv_nsec = now.tv_nsec + long(timeoutMs % kMsPerSecond) * kNsPerMs;
    if (deadline.tv_nsec >= kNsPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNsPerSecond;
    }
    return deadline;
}

COSSemaphore::COSSemaphore(u32 InitialCount, u32 MaxCount)
    : m_Count(InitialCount), m_MaxCount(MaxCount), m_fpAcquire(&COSSemaphore::AcquireN),
      m_fpRelease(&COSSemaphore::ReleaseN)
{
    pthread_mutex_init(&m_Mutex, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // AcquireN reads its start time from CLOCK_MONOTONIC, so the condition must time its waits on
    // the same clock.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&m_Condition, &attributes);
    pthread_condattr_destroy(&attributes);
}

COSSemaphore::~COSSemaphore()
{
    pthread_cond_destroy(&m_Condition);
    pthread_mutex_destroy(&m_Mutex);
}

void COSSemaphore::AcquireN(u32 timeoutMs, tOSStatus& status)
{
    pthread_mutex_lock(&m_Mutex);
    // An infinite time-out waits until a unit appears. kOSTimeoutNone skips both waits and takes a
    // unit only if one is already there. Any other value waits up to the deadline.
    if (m_Count == 0 && timeoutMs == kOSTimeoutInfinite) {
        while (m_Count == 0) pthread_cond_wait(&m_Condition, &m_Mutex);
    } else if (m_Count == 0 && timeoutMs != kOSTimeoutNone) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const timespec deadline = semaphoreDeadline(now, timeoutMs);
        // Spurious wake-ups and units taken by others send the waiter back, up to the deadline.
        while (m_Count == 0) {
            const int result = pthread_cond_timedwait(&m_Condition, &m_Mutex, &deadline);
            // A time-out or any other error ends the wait; the count check below then reports a
            // time-out if no unit came.
            if (result != 0 && result != EINTR) break;
        }
    }
    if (m_Count != 0) {
        --m_Count;
        status = kOSStatusSuccess;
    } else {
        status = kOSStatusOperationTimedOut;
    }
    pthread_mutex_unlock(&m_Mutex);
}

void COSSemaphore::ReleaseN()
{
    pthread_mutex_lock(&m_Mutex);
    if (m_Count < m_MaxCount) {
        ++m_Count;
        pthread_cond_signal(&m_Condition);
    }
    pthread_mutex_unlock(&m_Mutex);
}

}  // namespace OrvakElec::Kavri
