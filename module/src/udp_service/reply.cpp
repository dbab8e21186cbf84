/*
 * Sends maintenance datagrams back to the sender of one request over the service's socket. The
 * constructor keeps the peer address and an "address:port" text, and peer() gives both parts in
 * host byte order. send() checks the destination, encodes the datagram into a fixed buffer and
 * sends it with one sendto.
 */
#include "reply.h"

#include "udp_log.h"

#include "sim_env/sim_env.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace udp_service {

Reply::Reply(int socket, const sockaddr_in& peer) : m_socket(socket), m_peer(peer)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    m_peerText = std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

kavri::maint::Peer Reply::peer() const
{
    return kavri::maint::Peer{ntohl(m_peer.sin_addr.s_addr), ntohs(m_peer.sin_port)};
}

bool Reply::send(const kavri::maint::Datagram& d, int flags)
{
    std::string why;
    if (!kavri::destinationAllowed(m_peer.sin_addr.s_addr, &why)) {
        UDP_LOG(LogLevel_ERROR, "no reply to %s: %s", m_peerText.c_str(), why.c_str());
        return false;
    }
    std::uint8_t bytes[kavri::maint::kPacketLength];
    const std::size_t length = kavri::maint::encodeDatagram(d, bytes, sizeof bytes);
    const ssize_t sent =
        ::sendto(m_socket, bytes, length, flags, reinterpret_cast<const sockaddr*>(&m_peer), sizeof m_peer);
    // A short write counts as a failure, the same as an error return.
    if (sent != static_cast<ssize_t>(length)) {
        std::printf("[ERROR]: Failed to send UDP packet to %s: %s\n", m_peerText.c_str(), std::strerror(errno));
        return false;
    }
    // %.4s prints at most four characters of the opcode, so it need not end in a NUL.
    std::printf("Message sent: %.4s\n", d.packet.opcode);
    return true;
}

}  // namespace udp_service
