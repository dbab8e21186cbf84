/*
 * Loops read, write, pread and pwrite until a whole buffer has moved, so callers need not handle
 * short transfers or EINTR. The shared repeat template drives each call with the count done so far
 * and the count left. The write forms then turn a short total into false with errno EIO.
 */
#include "posix/full_io.h"

#include <unistd.h>

#include <cerrno>

namespace kavri {

namespace {

// Calls transfer(pointer, remaining, offset) until size bytes moved, it answers 0 or fails.
template <typename Transfer>
ssize_t repeat(size_t size, Transfer transfer)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = transfer(done, size - done);
        if (n < 0) {
            // An interrupted call moved nothing, so it is retried at the same position.
            if (errno == EINTR) continue;
            return -1;
        }
        // Zero means end of file for reads; the partial count is returned so the caller sees how
        // far it got.
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool wroteAll(ssize_t written, size_t size)
{
    if (written < 0) return false;
    if (static_cast<size_t>(written) == size) return true;
    // A short total with no error, such as a write returning 0, gets EIO so the caller has an
    // errno to report.
    errno = EIO;
    return false;
}

}  // namespace

ssize_t readFully(int fd, void* buffer, size_t size)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    return repeat(size, [&](size_t done, size_t left) { return ::read(fd, bytes + done, left); });
}

bool writeFully(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    return wroteAll(repeat(size, [&](size_t done, size_t left) { return ::write(fd, bytes + done, left); }), size);
}

ssize_t readFullyAt(int fd, void* buffer, size_t size, uint64_t offset)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    return repeat(size, [&](size_t done, size_t left) {
        // The offset advances with done, so after a partial pread the next call continues right
        // after the bytes already read, without moving the descriptor's own offset.
        return ::pread(fd, bytes + done, left, static_cast<off_t>(offset + done));
    });
}

bool writeFullyAt(int fd, const void* data, size_t size, uint64_t offset)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    return wroteAll(
        repeat(size, [&](size_t done,
                         size_t left) { return ::pwrite(fd, bytes + done, left, static_cast<off_t>(offset + done)); }),
        size);
}

}  // namespace kavri
