// A bounded blocking FIFO of fixed-size items, shared by threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class MsgQueue {
public:
    MsgQueue(size_t itemSize, size_t capacity);
    MsgQueue(const MsgQueue&) = delete;
    MsgQueue& operator=(const MsgQueue&) = delete;

    // Copies an item of len <= itemSize bytes (zero-padded) in; blocks while the queue is full.
    // False when len is too large or the queue was shut down.
    bool push(const void* item, size_t len);

    // Copies the oldest item (itemSize bytes) into item; blocks while the queue is empty.
    // False when len < itemSize or the queue was shut down.
    bool pop(void* item, size_t len);

    size_t size() const;
    bool isEmpty() const;
    size_t itemSize() const { return m_itemSize; }
    size_t capacity() const { return m_capacity; }

    // Wakes every blocked push and pop; from then on both return false at once.
    void shutdown();
    bool isShutdown() const;

private:
    const size_t m_itemSize;
    const size_t m_capacity;
    std::vector<uint8_t> m_storage;
    size_t m_head = 0;  // index of the oldest item
    size_t m_count = 0;
    bool m_shutdown = false;
    mutable std::mutex m_mutex;
    std::condition_variable m_notFull;
    std::condition_variable m_notEmpty;
};
