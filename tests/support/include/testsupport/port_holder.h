// A socket of the test's own that holds a loopback address and port, so a program or the
// launcher meets a port someone else has taken.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "posix/unique_fd.h"

namespace kavri::testsupport {

class PortHolder final {
public:
    enum Kind {
        TcpListening,
        TcpBoundOnly,  // bound, not listening: not in the kernel's table of listeners
        Udp
    };

    PortHolder(const std::string& address, uint16_t port, Kind kind)
        : m_fd(::socket(AF_INET, (kind == Udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0))
    {
        // A listener binds as the servers do: a connection of the subnet's last lessee still
        // in TIME_WAIT on this port must not keep it from holding the port (the subnet lease
        // counts such a port free). A bound-only socket keeps the plain bind, as with the
        // option a server's bind beside it would succeed.
        const int reuse = 1;
        if (m_fd.valid() && kind == TcpListening)
            ::setsockopt(m_fd.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        m_holding = m_fd.valid() && ::inet_pton(AF_INET, address.c_str(), &where.sin_addr) == 1 &&
                    ::bind(m_fd.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0 &&
                    (kind != TcpListening || ::listen(m_fd.get(), 1) == 0);
    }

    bool holding() const { return m_holding; }

private:
    UniqueFd m_fd;
    bool m_holding = false;
};

}  // namespace kavri::testsupport
