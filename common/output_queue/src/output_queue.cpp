/*
 * Sends a client's reply bytes without blocking and keeps whatever the socket refuses, in order,
 * in 64 KiB chunks. put sends directly only while nothing waits; otherwise it appends. drain sends
 * from the front chunk, tracking how far it got in m_frontOffset. Any send failure other than
 * EINTR or a full socket, or a put that would push the waiting total past the bound, calls lose,
 * which frees every chunk and makes later put and drain calls do nothing.
 */
#include "output_queue/output_queue.h"

#include "output_queue/chunked_bytes.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kavri {

namespace {

// Waiting bytes are kept in chunks of this size, so a long reply is never copied as it grows.
constexpr size_t kChunkSize = 64 * 1024;

}  // namespace

OutputQueue::OutputQueue(int fd, size_t bound) : m_fd(fd), m_bound(bound) {}

size_t OutputQueue::heldBytes() const
{
    // Counts reserved capacity rather than bytes waiting, so a half-sent front chunk and a partly
    // filled last chunk count in full.
    return chunkCapacity(m_chunks);
}

void OutputQueue::put(const char* data, size_t len)
{
    if (m_lost || len == 0) return;
    // Sending directly is tried only when nothing waits; with bytes queued, new ones sent now
    // would overtake them.
    if (m_waiting == 0) {
        const size_t sent = sendSome(data, len);
        data += sent;
        len -= sent;
        if (m_lost || len == 0) return;
        // Progress time starts when bytes first begin to wait, not at the last direct send.
        m_lastProgress = Clock::now();
    }
    // Written as a subtraction so the sum cannot overflow; m_waiting never exceeds m_bound because
    // this check guards every append.
    if (len > m_bound - m_waiting) {
        std::fprintf(stderr, "[WARN]: more than %zu reply bytes wait for socket %d\n", m_bound, m_fd);
        lose();
        return;
    }
    // The last chunk is filled to its capacity first, and each new chunk reserves 64 KiB whatever
    // is left.
    appendChunked(m_chunks, data, len, [](size_t) { return kChunkSize; });
    m_waiting += len;
}

void OutputQueue::drain()
{
    while (!m_chunks.empty() && !m_lost) {
        const std::vector<char>& front = m_chunks.front();
        const size_t sent = sendSome(front.data() + m_frontOffset, front.size() - m_frontOffset);
        // The socket takes nothing now, or the queue was just lost; the bytes stay put until the
        // next writable event, and lastProgress is left unchanged.
        if (sent == 0) return;
        m_lastProgress = Clock::now();
        m_waiting -= sent;
        m_frontOffset += sent;
        // A chunk is dropped only once fully sent, and the offset goes back to 0 for the next
        // chunk.
        if (m_frontOffset == front.size()) {
            m_chunks.pop_front();
            m_frontOffset = 0;
        }
    }
    // Nothing waits: the memory goes back.
    if (m_chunks.empty()) std::deque<std::vector<char>>().swap(m_chunks);
}

size_t OutputQueue::sendSome(const char* data, size_t len)
{
    size_t sent = 0;
    while (sent < len) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE, and MSG_DONTWAIT makes a
        // full socket return EAGAIN instead of blocking.
        const ssize_t n = ::send(m_fd, data + sent, len - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full socket ends the loop but keeps the count already sent.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // A return of 0 also lands here and is reported with EIO's text.
        if (n < 0 && errno == EPIPE)
            std::fprintf(stderr, "socket closed unexpectedly. aborting\n");
        else
            std::fprintf(stderr, "Failed to send reply: %s\n", std::strerror(n < 0 ? errno : EIO));
        // Returns 0 even if some bytes went out before the failure; callers see the failure
        // through lost().
        lose();
        return 0;
    }
    return sent;
}

void OutputQueue::lose()
{
    // Zeroing the counters keeps waiting() and drain consistent with the freed chunks, and
    // swapping with an empty deque releases the chunks' memory.
    m_lost = true;
    m_waiting = 0;
    m_frontOffset = 0;
    std::deque<std::vector<char>>().swap(m_chunks);
}

}  // namespace kavri
