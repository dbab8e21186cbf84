// The cheapest servers a transfer can meet, measured in the same run as the product's as its
// reference: one that takes a message of known length over TCP and answers one line, and one
// that answers every UDP datagram with one datagram of a given size.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "posix/unique_fd.h"
#include "testsupport/net_lease.h"

namespace bench {

namespace detail {

// A socket of the given type bound to 127.0.0.1 on a leased port; invalid on failure.
inline kavri::UniqueFd boundLoopbackSocket(int type, uint16_t port)
{
    kavri::UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) fd.reset();
    return fd;
}

// Waits up to 100 ms for the descriptor to become readable (the stop flag is checked between).
inline bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 100) > 0;
}

}  // namespace detail

// A server thread on a socket bound to 127.0.0.1 on a leased port. `serve` gets the socket
// and the stop flag, which it checks at least every 100 ms; it must not outlive its captures.
class LoopbackServer {
public:
    using Serve = std::function<void(int fd, const std::atomic<bool>& stop)>;

    LoopbackServer(kavri::testsupport::PortLease::Protocol protocol, Serve serve)
        : m_lease(kavri::testsupport::PortLease::acquire(protocol))
    {
        if (!m_lease) return;
        const bool tcp = protocol == kavri::testsupport::PortLease::Protocol::Tcp;
        m_socket = detail::boundLoopbackSocket(tcp ? SOCK_STREAM : SOCK_DGRAM, m_lease->port());
        if (!m_socket || (tcp && ::listen(m_socket.get(), 1) != 0)) return;
        m_thread = std::thread([this, serve] { serve(m_socket.get(), m_stop); });
        m_ok = true;
    }
    ~LoopbackServer()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool ok() const { return m_ok; }
    uint16_t port() const { return m_lease ? m_lease->port() : 0; }

private:
    std::unique_ptr<kavri::testsupport::PortLease> m_lease;
    kavri::UniqueFd m_socket;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Serves one client: reads messages of exactly `messageBytes` bytes and answers each with
// "+OK\r\n" once its last byte is in (the client waits for each answer).
inline void serveBlockSink(int listening, const std::atomic<bool>& stop, size_t messageBytes)
{
    while (!stop && !detail::readable(listening)) {}
    if (stop) return;
    const kavri::UniqueFd client(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) return;
    std::vector<char> buffer(65536);
    size_t received = 0;
    while (!stop) {
        if (!detail::readable(client.get())) continue;
        const ssize_t n = ::read(client.get(), buffer.data(), buffer.size());
        if (n <= 0) return;
        received += static_cast<size_t>(n);
        if (received >= messageBytes) {
            received -= messageBytes;
            if (::write(client.get(), "+OK\r\n", 5) != 5) return;
        }
    }
}

// Answers every datagram with `replyBytes` bytes: the request's bytes, cut or padded with zeros.
inline void serveUdpAnswers(int socket, const std::atomic<bool>& stop, size_t replyBytes)
{
    std::vector<uint8_t> buffer(65536);
    std::vector<uint8_t> reply(replyBytes);
    while (!stop) {
        if (!detail::readable(socket)) continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const ssize_t n =
            ::recvfrom(socket, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&peer), &length);
        if (n < 0) continue;
        std::fill(reply.begin(), reply.end(), 0);
        std::copy_n(buffer.begin(), std::min(static_cast<size_t>(n), replyBytes), reply.begin());
        ::sendto(socket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), length);
    }
}

inline std::unique_ptr<LoopbackServer> blockSinkServer(size_t messageBytes)
{
    return std::make_unique<LoopbackServer>(
        kavri::testsupport::PortLease::Protocol::Tcp,
        [messageBytes](int fd, const std::atomic<bool>& stop) { serveBlockSink(fd, stop, messageBytes); });
}

inline std::unique_ptr<LoopbackServer> udpAnswerServer(size_t replyBytes)
{
    return std::make_unique<LoopbackServer>(
        kavri::testsupport::PortLease::Protocol::Udp,
        [replyBytes](int fd, const std::atomic<bool>& stop) { serveUdpAnswers(fd, stop, replyBytes); });
}

// The same answers from a process of its own, as a module's service gives them: the reference
// then pays the same switches between processes.
class ForkedUdpAnswerServer {
public:
    explicit ForkedUdpAnswerServer(size_t replyBytes)
        : m_lease(kavri::testsupport::PortLease::acquire(kavri::testsupport::PortLease::Protocol::Udp))
    {
        if (!m_lease) return;
        kavri::UniqueFd socket = detail::boundLoopbackSocket(SOCK_DGRAM, m_lease->port());
        if (!socket) return;
        // Forked before any other thread runs in the benchmark, so the child may allocate.
        m_pid = ::fork();
        if (m_pid == 0) {
            const std::atomic<bool> never{false};
            serveUdpAnswers(socket.get(), never, replyBytes);
            ::_exit(0);
        }
    }
    ~ForkedUdpAnswerServer()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    ForkedUdpAnswerServer(const ForkedUdpAnswerServer&) = delete;
    ForkedUdpAnswerServer& operator=(const ForkedUdpAnswerServer&) = delete;

    bool ok() const { return m_pid > 0; }
    uint16_t port() const { return m_lease ? m_lease->port() : 0; }

private:
    std::unique_ptr<kavri::testsupport::PortLease> m_lease;
    pid_t m_pid = -1;
};

}  // namespace bench
