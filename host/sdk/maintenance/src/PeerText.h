// How the maintenance server names a peer in its log lines: "address:port".
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

namespace OrvakElec::Kavri {

inline std::string peerText(const sockaddr_in& peer)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

}  // namespace OrvakElec::Kavri
