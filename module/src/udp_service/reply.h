// Packets to the sender of a request, from the service's socket. Outside the board build a
// destination beyond 127.0.0.0/8 is refused before anything is sent.
#pragma once

#include "fpga_burn.h"

#include "maint/block_transfer.h"

#include <netinet/in.h>
#include <string>

namespace udp_service {

class Reply final : public PacketSink {
public:
    Reply(int socket, const sockaddr_in& peer);

    // Sends the datagram's bytes; a failure is printed and otherwise ignored.
    bool send(const kavri::maint::Datagram& d, int flags) override;

    // The sender as a transfer pins it, and as the log names it ("127.0.0.1:40000").
    kavri::maint::Peer peer() const;
    const std::string& peerText() const { return m_peerText; }

private:
    int m_socket;
    sockaddr_in m_peer;
    std::string m_peerText;
};

}  // namespace udp_service
