/*
 * Opens a nonblocking, close-on-exec Unix stream socket listening at a filesystem path, first
 * removing a socket file left there. On failure it returns an empty handle, sets failedStep to the
 * step that failed and leaves that step's errno.
 */
#include "posix/unix_listener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kavri {

UniqueFd openUnixListener(const std::string& path, int backlog, ListenStep& failedStep)
{
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    // A path that fills sun_path leaves no room for its terminating NUL, so it is refused.
    if (path.empty() || path.size() >= sizeof local.sun_path) {
        failedStep = ListenStep::Address;
        errno = path.empty() ? EINVAL : ENAMETOOLONG;
        return {};
    }
    std::memcpy(local.sun_path, path.c_str(), path.size() + 1);
    struct stat existing {};
    // Only a socket file is removed; any other file at the path makes bind fail.
    if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) ::unlink(path.c_str());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        failedStep = ListenStep::Socket;
    else if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        failedStep = ListenStep::Bind;
    else if (::listen(fd.get(), backlog) != 0)
        failedStep = ListenStep::Listen;
    else {
        failedStep = ListenStep::None;
        return fd;
    }
    return {};  // closing keeps errno
}

}  // namespace kavri
