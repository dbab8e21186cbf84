// The host service's stop request: set once (by the signal thread on SIGTERM or SIGINT) and
// seen by every thread of the service. A select loop waits on its descriptor, a polling loop
// asks it or waits on it instead of sleeping, so a stop ends each thread at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "posix/unique_fd.h"

namespace host_service {

class StopFlag final {
public:
    StopFlag();
    StopFlag(const StopFlag&) = delete;
    StopFlag& operator=(const StopFlag&) = delete;

    // False when the wake-up pipe could not be made (the service cannot be stopped in order).
    bool valid() const { return static_cast<bool>(m_readEnd); }

    // Sets the flag and wakes every waiter; later calls change nothing.
    void request();
    bool requested() const { return m_requested.load(); }

    // Readable once the stop is requested (for select or poll); never read from.
    int fd() const { return m_readEnd.get(); }

    // Waits up to `period`; true when the stop is requested (at once if it already was).
    bool waitFor(std::chrono::milliseconds period) const;

private:
    std::atomic<bool> m_requested{false};
    kavri::UniqueFd m_readEnd;
    kavri::UniqueFd m_writeEnd;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_wake;
};

}  // namespace host_service
