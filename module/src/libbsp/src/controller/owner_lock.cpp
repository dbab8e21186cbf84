/*
 * Recursive lock built from a mutex and a condition variable. The owner's thread id and a depth
 * count are guarded by the mutex. The owner may lock again, while other threads wait until the
 * depth falls back to zero. Each lock or successful try_lock needs one unlock from the same
 * thread.
 */
#include "bsp/owner_lock.h"

#include <cassert>

namespace bsp {

void OwnerLock::lock()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(m_mutex);
    // The predicate also passes for the owner itself, so a nested lock never waits.
    m_released.wait(guard, [this, self] { return m_depth == 0 || m_owner == self; });
    m_owner = self;
    ++m_depth;
}

bool OwnerLock::try_lock()
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_depth != 0 && m_owner != self) return false;
    m_owner = self;
    ++m_depth;
    return true;
}

void OwnerLock::unlock()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    assert(m_depth > 0 && m_owner == std::this_thread::get_id());
    // Without assertions, a mismatched unlock returns with nothing changed.
    if (m_depth == 0 || m_owner != std::this_thread::get_id()) return;
    if (--m_depth != 0) return;
    m_owner = std::thread::id();
    // The mutex is released before notifying, so woken waiters can take it at once.
    guard.unlock();
    m_released.notify_all();
}

bool OwnerLock::heldByCaller() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_depth != 0 && m_owner == std::this_thread::get_id();
}

}  // namespace bsp
