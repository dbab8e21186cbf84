// OwnerLock: a mutex that knows which thread holds it. Its holder may take it again (each
// lock needs its unlock); any other thread waits until the holder has released it fully.
// The power level and the tables the list and pattern engines write share one of these, so
// an operation that sets the level from inside a table write (or the reverse) never blocks
// on itself, and a writer on another thread waits instead of skipping its work.
// Meets the Lockable requirements: use it with std::lock_guard or std::unique_lock.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace bsp {

class OwnerLock final {
public:
    OwnerLock() = default;
    OwnerLock(const OwnerLock&) = delete;
    OwnerLock& operator=(const OwnerLock&) = delete;

    void lock();
    // False at once when another thread holds the lock.
    bool try_lock();
    // Only by the holder.
    void unlock();
    // The calling thread holds the lock.
    bool heldByCaller() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::thread::id m_owner;
    unsigned m_depth = 0;
};

}  // namespace bsp
