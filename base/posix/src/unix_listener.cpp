/*
 * Opens a listening stream socket at a filesystem path, removing a socket file left there earlier,
 * and shares the bind and listen steps with the TCP listener.
 */
#include "posix/unix_listener.h"

#include "bind_and_listen.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kavri {

UniqueFd openUnixListener(const std::string& path, int backlog, ListenStep& failedStep)
{
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating zero, so a path as long as the field itself
    // is already too long.
    if (path.empty() || path.size() >= sizeof local.sun_path) {
        failedStep = ListenStep::Address;
        errno = path.empty() ? EINVAL : ENAMETOOLONG;
        return {};
    }
    std::memcpy(local.sun_path, path.c_str(), path.size() + 1);
    struct stat existing {};
    // Only a socket left at the path is removed, so bind can reuse the name; any other file stays,
    // and bind then fails on it.
    if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) ::unlink(path.c_str());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    return detail::bindAndListen(std::move(fd), reinterpret_cast<const sockaddr*>(&local), sizeof local, backlog,
                                 failedStep);
}

}  // namespace kavri
