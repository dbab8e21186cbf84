// Whole sends on a connected socket: a peer that has gone never raises SIGPIPE, interrupted
// calls (EINTR) are repeated, and a peer that stops taking data cannot hold the sender forever.
#pragma once

#include <chrono>
#include <cstddef>

namespace kavri {

// How long sendAll waits, with no byte taken, for a full send buffer to drain.
constexpr std::chrono::milliseconds kSendStallLimit{10000};

// Sends all `size` bytes with MSG_NOSIGNAL. A socket whose buffer stays full (EAGAIN, on a
// non-blocking socket or after SO_SNDTIMEO) is waited on for at most `stallLimit` without
// progress. False when the send failed (errno set: EPIPE for a peer that left, ETIMEDOUT for a
// peer that took nothing within the limit).
bool sendAll(int fd, const void* data, size_t size, std::chrono::milliseconds stallLimit = kSendStallLimit);

}  // namespace kavri
