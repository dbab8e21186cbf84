#include "testsupport/echo_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavri::testsupport {

// A loopback TCP echo server on the given port. The constructor binds, listens and starts a thread
// that accepts one client and sends back everything it reads. The thread stops when the peer
// closes, a send falls short, or the destructor sets m_stop; a failed bind or listen leaves m_ok
// false and starts no thread.
EchoServer::EchoServer(uint16_t port)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_ok = ::bind(m_listen, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 && ::listen(m_listen, 4) == 0;
    if (m_ok) m_thread = std::thread([this] { serve(); });
}

EchoServer::~EchoServer()
{
    m_stop = true;
    ::shutdown(m_listen, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listen);
}

void EchoServer::serve()
{
    const int fd = ::accept(m_listen, nullptr, nullptr);
    if (fd < 0) return;
    char buffer[4096];
    pollfd watch{fd, POLLIN, 0};
    while (!m_stop) {
        // The 100 ms poll timeout lets the loop re-check m_stop while the client is idle.
        if (::poll(&watch, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        if (::send(fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
    }
    ::close(fd);
}

}  // namespace kavri::testsupport
