// A listening local (AF_UNIX) stream socket for a server: close-on-exec, non-blocking (the
// loop that owns it waits for readiness before it accepts). A socket left at the path by an
// earlier run is removed first; anything else there is never touched and makes bind fail.
#pragma once

#include "posix/tcp_listener.h"
#include "posix/unique_fd.h"

#include <string>

namespace kavri {

// Listens at `path`; invalid, with the failed step, otherwise (Address with ENAMETOOLONG for
// a path the socket address cannot hold).
UniqueFd openUnixListener(const std::string& path, int backlog, ListenStep& failedStep);

}  // namespace kavri
