// A client's outgoing reply bytes. What its socket takes at once is sent at once; the rest
// waits here, in order, and goes out as the select loop finds the socket writable, so a client
// that reads slowly holds up only its own replies. Sends never block.
//
// The queue is lost, and its bytes dropped, when a send fails (the peer left) or when more
// than its bound would wait; the server then closes the client. The server also closes a
// client whose waiting bytes make no progress for too long (lastProgress).
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <vector>

namespace kavri {

class OutputQueue {
public:
    using Clock = std::chrono::steady_clock;

    // Above the longest reply a client fetches in one message (a log file as a block).
    static constexpr size_t kDefaultBound = 16u << 20;

    explicit OutputQueue(int fd, size_t bound = kDefaultBound);
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;

    // Sends what the socket takes now and keeps the rest; nothing once the queue is lost.
    void put(const char* data, size_t len);
    // Sends waiting bytes as far as the socket takes them.
    void drain();

    int fd() const { return m_fd; }
    bool lost() const { return m_lost; }
    size_t waiting() const { return m_waiting; }
    // When the socket last took waiting bytes, or when bytes began to wait.
    Clock::time_point lastProgress() const { return m_lastProgress; }
    size_t heldBytes() const;

private:
    // Sends from data as far as the socket takes it: the count sent (0 when it takes nothing
    // now or the queue was lost).
    size_t sendSome(const char* data, size_t len);
    void lose();

    int m_fd;
    size_t m_bound;
    std::deque<std::vector<char>> m_chunks;
    size_t m_frontOffset = 0;  // bytes of the front chunk already sent
    size_t m_waiting = 0;
    bool m_lost = false;
    Clock::time_point m_lastProgress;
};

}  // namespace kavri
