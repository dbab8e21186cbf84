/*
 * Sends a whole buffer on a non-blocking socket, waiting with poll whenever the socket cannot take
 * more. The stall limit bounds each wait on its own, not the whole send, so a peer that keeps
 * taking some data keeps the send going.
 */
#include "posix/socket_io.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace kavri {

namespace {

using Clock = std::chrono::steady_clock;

// 1 when the socket takes data again before the deadline, 0 at the deadline, -1 on failure.
int waitWritable(int fd, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The time left is rounded down to milliseconds, so less than 1 ms left counts as the
        // deadline passed.
        if (left.count() <= 0) return 0;
        pollfd watch{fd, POLLOUT, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
        if (ready > 0) return 1;
        // An interrupted poll or a timeout goes round again, with the time recomputed from the
        // deadline; any other failure keeps poll's errno.
        if (ready < 0 && errno != EINTR) return -1;
    }
}

}  // namespace

bool sendAll(int fd, const void* data, size_t size, std::chrono::milliseconds stallLimit)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE.
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n > 0) {
            bytes += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Each wait gets a fresh deadline of stallLimit from now.
            const int ready = waitWritable(fd, Clock::now() + stallLimit);
            if (ready > 0) continue;
            if (ready == 0) errno = ETIMEDOUT;
            return false;
        }
        // A send returning 0 carries no errno, so EIO is set for the caller.
        if (n == 0) errno = EIO;
        return false;
    }
    return true;
}

}  // namespace kavri
