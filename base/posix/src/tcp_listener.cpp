/*
 * Opens a listening IPv4 TCP socket and hands the last steps to bindAndListen, which the local
 * listener also uses. failedStep names the step that failed, and errno keeps its cause because
 * sockets are dropped through UniqueFd, which restores errno around close.
 */
#include "posix/tcp_listener.h"

#include "bind_and_listen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <utility>

namespace kavri {

UniqueFd openTcpListener(const std::string& address, uint16_t port, int backlog, ListenStep& failedStep)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // An empty address keeps INADDR_ANY, listening on every interface; text that is not a dotted
    // IPv4 address fails as Address with EINVAL.
    if (!address.empty() && inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        failedStep = ListenStep::Address;
        errno = EINVAL;
        return {};
    }
    // A failed socket call is not checked here; bindAndListen sees the invalid fd and reports
    // Socket.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const int on = 1;
    // SO_REUSEADDR lets the port be bound again while old connections on it are still in
    // TIME_WAIT.
    if (fd && setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        failedStep = ListenStep::Option;
        return {};  // closing keeps errno
    }
    return detail::bindAndListen(std::move(fd), reinterpret_cast<const sockaddr*>(&local), sizeof local, backlog,
                                 failedStep);
}

namespace detail {

UniqueFd bindAndListen(UniqueFd fd, const sockaddr* address, socklen_t size, int backlog, ListenStep& failedStep)
{
    // Each step runs only after the previous one succeeded, so failedStep names the first failure
    // and errno is still the one that step set.
    if (!fd)
        failedStep = ListenStep::Socket;
    else if (::bind(fd.get(), address, size) != 0)
        failedStep = ListenStep::Bind;
    else if (::listen(fd.get(), backlog) != 0)
        failedStep = ListenStep::Listen;
    else {
        // None is written on success, so a value left in failedStep from an earlier attempt does
        // not linger.
        failedStep = ListenStep::None;
        return fd;
    }
    return {};  // closing keeps errno
}

}  // namespace detail

}  // namespace kavri
