// The host service's SCPI TCP server: one thread, one select loop over the listening socket
// and 16 client slots, one receive buffer. Clients take turns, round robin from the client
// after the one served last: in a turn a client's read (at most 4096 bytes) goes to the SCPI
// front end, which runs its first complete message and keeps the rest, or the next message
// kept from an earlier read is run; a client that holds a message not run yet is not read
// (its input waits in the system), and the loop does not sleep while one waits. So no
// client waits for another client's whole batch. The front end assembles each client's
// messages and queues each client's replies; the loop sends waiting replies as the sockets
// take them and reads no more from a client whose replies wait; it wakes for the front end's
// watchdog and closes a client the front end cannot serve (its replies are not read, or its
// dropped message never ends). Every waiting client is accepted in the round; a seventeenth
// client is accepted and closed at once; a client that leaves is reported to the front end,
// which frees the parser if that client held it.
//
// Used by host_service and by the test host of tests/support, so both serve alike.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace host_service {

class StopFlag;

// Connections the system completes before the loop accepts them. Far above the 16 slots: a
// storm of clients that connect and close must never find the queue full while the loop
// serves others (a full queue drops the handshake and the client waits a second to retry).
constexpr int MAX_PENDING = 512;
constexpr int MAX_CLIENTS = 16;
constexpr size_t MAX_SCPI_RESPONSE = 4096;
// Port served without settings; the device itself answers the factory port, the same, for
// a stored text that is no port.
constexpr uint16_t kDefaultScpiPort = 5025;

// The stored port, or kDefaultScpiPort with a log line when it is 0.
uint16_t scpiPortToServe(uint16_t stored);

// Where the servers of the host listen: every address on the instrument, the host's own
// loopback address (kavri::hostAddress()) in simulation. Empty means every address.
std::string serverAddress();

// Writes "/run/kavri/scpi-ready" with the port and a line end, replaced whole so a reader
// never finds it empty or half written.
void signal_scpi_ready(int scpi_port);

// Removes a readiness file left by an earlier run (before the server listens again).
void clear_scpi_ready();

struct EthScpiServerOptions {
    std::string address;  // empty: every address
    uint16_t port = kDefaultScpiPort;
    // Called on the server thread after each message that was a setting from a peer other
    // than the instrument itself; may be empty.
    std::function<void(int socket)> afterExternalSetting;
};

// Serves until `stop` is requested. The readiness file is written once the socket listens,
// with the port bound. False when the server could not start ("socket" or "bind" on standard
// error, or no SCPI front end; no readiness file then); true after the loop ended.
bool eth_scpi_server(const EthScpiServerOptions& options, const StopFlag& stop);

}  // namespace host_service
