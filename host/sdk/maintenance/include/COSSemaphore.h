// A counting semaphore with acquire time-outs in milliseconds. Deadlines run on the
// monotonic clock, so setting the system clock moves none of them.
#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>

namespace OrvakElec::Kavri {

using u32 = uint32_t;

enum tOSStatus : uint32_t {
    kOSStatusSuccess = 0,
    kOSStatusHardwareNotFound = 1,
    kOSStatusHardwareInUse = 2,
    kOSStatusHardwareFault = 3,
    kOSStatusResourceUnavailable = 4,
    kOSStatusMemoryFull = 5,
    kOSStatusOperationTimedOut = 6,
    kOSStatusSocketError = 7,
    kOSStatusSoftwareFault = 8,
};
static_assert(sizeof(tOSStatus) == 4, "a 32-bit status");

#define OSStatusIsFatal(status)    ((status) != ::OrvakElec::Kavri::kOSStatusSuccess)
#define OSStatusIsNonfatal(status) ((status) == ::OrvakElec::Kavri::kOSStatusSuccess)

constexpr u32 kOSTimeoutNone = 0;                // do not wait
constexpr u32 kOSTimeoutInfinite = 0xFFFFFFFFu;  // wait without limit

// The absolute deadline `timeoutMs` after `now` (both on one clock).
timespec semaphoreDeadline(const timespec& now, u32 timeoutMs);

class COSSemaphore final {
public:
    COSSemaphore(u32 InitialCount, u32 MaxCount);
    ~COSSemaphore();
    COSSemaphore(const COSSemaphore&) = delete;
    COSSemaphore& operator=(const COSSemaphore&) = delete;

    // Takes one unit; `status` says kOSStatusSuccess or kOSStatusOperationTimedOut.
    void Acquire(u32 timeoutMs, tOSStatus& status) { (this->*m_fpAcquire)(timeoutMs, status); }
    // Gives one unit back; at the maximum it changes nothing.
    void Release() { (this->*m_fpRelease)(); }
    bool IsException() const { return false; }

private:
    using AcquireFPtr = void (COSSemaphore::*)(u32, tOSStatus&);
    using ReleaseFPtr = void (COSSemaphore::*)();

    void AcquireN(u32 timeoutMs, tOSStatus& status);
    void ReleaseN();

    pthread_cond_t m_Condition;
    pthread_mutex_t m_Mutex;
    u32 m_Count;
    const u32 m_MaxCount;
    AcquireFPtr m_fpAcquire;
    ReleaseFPtr m_fpRelease;
};

}  // namespace OrvakElec::Kavri
