// Where the module's TCP servers (the SCPI server, the SPI bridge, the SPI link's TCP socket)
// listen: on on every local address on the instrument, whose network is
// the internal USB link; in simulation on the USB link address of flash.inf (slot U), so each
// simulated module keeps to its own loopback address.
#pragma once

#include <cstdint>
#include <string>

#include "posix/tcp_listener.h"
#include "posix/unique_fd.h"

namespace module_net {

// Empty (all local addresses), or in simulation the USB link address of the device
// configuration (KEY_UIP); false after a message when simulation has no usable address.
bool listening_address(std::string& address);

using ListenStep = kavri::ListenStep;

// A listener of the module's servers: kavri::openTcpListener.
inline kavri::UniqueFd open_listener(const std::string& address, uint16_t port, int backlog, ListenStep& failedStep)
{
    return kavri::openTcpListener(address, port, backlog, failedStep);
}

}  // namespace module_net
