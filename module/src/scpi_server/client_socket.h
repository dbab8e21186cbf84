// The set-up of an accepted client's socket. Keepalive probes free the slot of a peer that
// vanished without a word (a crashed host, a pulled cable) within a minute; a live client that
// is merely idle answers the probes and keeps its slot.
#pragma once

namespace module_server {

struct KeepaliveSettings {
    int idleSeconds;      // quiet time before the first probe
    int intervalSeconds;  // between unanswered probes
    int probes;           // unanswered probes before the connection is dropped
};

constexpr KeepaliveSettings kClientKeepalive{10, 5, 3};

// Switches keepalive on with kClientKeepalive; false after a message when an option could
// not be set (the client is served anyway). Done on a listening socket, it holds for every
// connection accepted from it.
bool configure_client_socket(int fd);

}  // namespace module_server
