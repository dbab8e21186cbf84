/*
 * pause waits up to period, ending early once run is false; stop clears run under the mutex before
 * notifying, so no waiter misses it, then joins the thread.
 */
#include "instrument_sdk/BoardMonitor.h"

namespace OrvakElec::Kavri {

void PauseGate::pause(const std::atomic<bool>& run, std::chrono::milliseconds period)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, period, [&run] { return !run; });
}

void PauseGate::stop(std::atomic<bool>& run, std::thread& thread)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        run = false;
    }
    m_wake.notify_all();
    if (thread.joinable()) thread.join();
}

}  // namespace OrvakElec::Kavri
