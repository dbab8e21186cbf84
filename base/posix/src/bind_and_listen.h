// The last steps every listener takes, shared by the TCP and the local one.
#pragma once

#include "posix/tcp_listener.h"
#include "posix/unique_fd.h"

#include <sys/socket.h>

namespace kavri::detail {

// Binds `fd` (invalid: the socket step failed) to the address and listens; the socket, or
// invalid with the failed step and errno kept.
UniqueFd bindAndListen(UniqueFd fd, const sockaddr* address, socklen_t size, int backlog, ListenStep& failedStep);

}  // namespace kavri::detail
