// Internal: what the loopback test clients share.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <string>

namespace kavri::testsupport::detail {

using Clock = std::chrono::steady_clock;

// Milliseconds until the deadline, 0 once it has passed.
int millisecondsLeft(Clock::time_point deadline);

// The socket address of a loopback IPv4 address ("localhost" is 127.0.0.1); false with the
// reason in `error` for anything else.
bool loopbackAddress(const std::string& host, sockaddr_in& address, std::string& error);

}  // namespace kavri::testsupport::detail
