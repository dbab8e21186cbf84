// A listening TCP socket for a server: close-on-exec (children never inherit it),
// non-blocking (the loop that owns it never blocks in accept), address reuse on (a restarted
// server binds again at once).
#pragma once

#include "posix/unique_fd.h"

#include <cstdint>
#include <string>

namespace kavri {

// The set-up step a listener failed at; errno tells why.
enum class ListenStep {
    None,
    Socket,
    Option,   // address reuse
    Address,  // not an IPv4 address (errno EINVAL)
    Bind,
    Listen,
};

// Listens at the IPv4 `address` (empty: all local addresses) and `port`; invalid, with the
// failed step, otherwise.
UniqueFd openTcpListener(const std::string& address, uint16_t port, int backlog, ListenStep& failedStep);

}  // namespace kavri
