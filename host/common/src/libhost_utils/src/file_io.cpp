/*
 * Loops read and write until the whole count is moved, retrying on EINTR. readFully returns the
 * bytes read, which fall short only at end of file or on error; writeFully reports success only
 * after all bytes went out.
 */
#include "host_utils/file_io.h"

#include <cerrno>
#include <unistd.h>

namespace kavri {

size_t readFully(int fd, void* buffer, size_t size)
{
    char* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

bool writeFully(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write of zero bytes sets EIO so callers still see an errno.
            if (written == 0) errno = EIO;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace kavri
