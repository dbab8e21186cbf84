// Where the module's TCP servers (the SCPI server, the SPI bridge, the SPI link's TCP socket)
// listen: on on every local address on the instrument, whose network is
// the internal USB link; in simulation on the USB link address of flash.inf (slot U), so each
// simulated module keeps to its own loopback address.
#pragma once

#include <cstdint>
#include <string>

#include "posix/unique_fd.h"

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
// (empty: all local addresses) and `port`; invalid, with the failed step, otherwise.
kavri::UniqueFd open_listener(const std::string& address, uint16_t port, int backlog, ListenStep& failedStep);

}  // namespace module_net
