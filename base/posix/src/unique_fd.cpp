/*
 * Owns one file descriptor and closes it when the wrapper is replaced. Helpers return descriptors
 * in that wrapper: a pipe, and an open that accepts only regular files. -1 is the empty value.
 */
#include "posix/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kavri {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    // Self-move is skipped, since releasing first would leave -1 and the descriptor would be lost.
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release() noexcept
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void UniqueFd::reset(int fd) noexcept
{
    // Resetting to the same number keeps it open instead of closing what is kept; errno is saved
    // around close so an error code set before the reset survives.
    if (m_fd >= 0 && m_fd != fd) {
        const int saved = errno;
        ::close(m_fd);
        errno = saved;
    }
    m_fd = fd;
}

bool UniqueFd::close() noexcept
{
    const int fd = release();
    // Unlike reset, this reports close's result; an empty wrapper counts as closed.
    return fd < 0 || ::close(fd) == 0;
}

bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd, int flags)
{
    int fds[2];
    // A negative flags value means O_CLOEXEC alone.
    if (::pipe2(fds, flags < 0 ? O_CLOEXEC : flags) != 0) return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

UniqueFd openRegular(const std::string& path, int flags, mode_t mode)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO at the path before the type check can
    // refuse it.
    UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode));
    if (!fd) return fd;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return UniqueFd();
    // Anything but a regular file, such as a FIFO or a device, is closed and reported as EINVAL.
    if (!S_ISREG(info.st_mode)) {
        fd.reset();
        errno = EINVAL;
    }
    return fd;
}

}  // namespace kavri
