// The host service's SCPI TCP server: one thread, a select loop over the listening socket
// and 16 client slots; every block read (at most 4096 bytes) goes to the front end as it
// comes, and a client that leaves is reported to it. Stops when the stop descriptor turns
// readable.
#pragma once

#include <cstdint>
#include <string>

namespace sdk_test_host {

// Serves until `stopFd` is readable. False when the server could not start (the reason on
// stderr); true after an orderly stop.
bool eth_scpi_server(const std::string& address, uint16_t port, int stopFd);

}  // namespace sdk_test_host
