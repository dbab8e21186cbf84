/*
 * Stores fixed-size items in one flat byte ring under a single mutex: push writes at (head +
 * count) mod capacity, pop reads at head, and each waits on its own condition variable, then wakes
 * the other side after unlocking. Once shutdown sets its flag, both waits end and both calls
 * return false, even while items are still stored.
 */
#include "msgqueue.h"

#include <cstring>

MsgQueue::MsgQueue(size_t itemSize, size_t capacity)
    : m_itemSize(itemSize == 0 ? 1 : itemSize), m_capacity(capacity == 0 ? 1 : capacity),
      m_storage(m_itemSize * m_capacity)
{}

bool MsgQueue::push(const void* item, size_t len)
{
    if ((!item && len > 0) || len > m_itemSize) return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_notFull.wait(lock, [this] { return m_shutdown || m_count < m_capacity; });
    if (m_shutdown) return false;
    uint8_t* slot = &m_storage[((m_head + m_count) % m_capacity) * m_itemSize];
    if (len > 0) std::memcpy(slot, item, len);
    // Zero padding lets pop copy a whole slot: a 2-byte push into 15-byte slots leaves 13 zero
    // bytes behind it.
    std::memset(slot + len, 0, m_itemSize - len);
    ++m_count;
    lock.unlock();
    m_notEmpty.notify_one();
    return true;
}

bool MsgQueue::pop(void* item, size_t len)
{
    if (!item || len < m_itemSize) return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_notEmpty.wait(lock, [this] { return m_shutdown || m_count > 0; });
    if (m_shutdown) return false;
    std::memcpy(item, &m_storage[m_head * m_itemSize], m_itemSize);
    m_head = (m_head + 1) % m_capacity;
    --m_count;
    lock.unlock();
    m_notFull.notify_one();
    return true;
}

size_t MsgQueue::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

bool MsgQueue::isEmpty() const
{
    return size() == 0;
}

void MsgQueue::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shutdown = true;
    }
    m_notFull.notify_all();
    m_notEmpty.notify_all();
}

bool MsgQueue::isShutdown() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shutdown;
}
