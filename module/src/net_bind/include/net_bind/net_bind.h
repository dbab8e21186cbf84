// How the module's TCP servers (the SCPI server, the SPI bridge, the SPI link's TCP socket)
// listen and answer. They listen on every local address on the instrument, whose network is
// the internal USB link; in simulation on the USB link address of flash.inf (slot U), so each
// simulated module keeps to its own loopback address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace module_net {

// Empty (all local addresses), or in simulation the USB link address of the device
// configuration (KEY_UIP); false after a message when simulation has no usable address.
bool listening_address(std::string& address);

// The set-up step a listener failed at; errno tells why.
enum class ListenStep {
    None,
    Socket,
    Option,   // address reuse
    Address,  // not an IPv4 address (errno EINVAL)
    Bind,
    Listen,
};

// A listening TCP socket (close-on-exec, non-blocking, address reuse on) at `address`
// (empty: all local addresses) and `port`; -1 with the failed step otherwise.
int open_listener(const std::string& address, uint16_t port, int backlog, ListenStep& failedStep);

// Sends every byte to a connected socket (no SIGPIPE when the peer has gone); false on an
// error, with errno set.
bool send_all(int fd, const void* bytes, size_t length);

}  // namespace module_net
