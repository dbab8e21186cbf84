/*
 * A nonblocking UDP socket bound to a loopback address, for tests that exchange datagrams with
 * simulated modules. The constructor binds it and records the port actually bound. sendTo sends
 * one datagram, and receive waits with poll until a datagram arrives or the deadline passes. The
 * count form shares a single deadline across all its receives. On failure each member sets m_error
 * rather than throwing. wireBytes and maintDatagram convert between raw bytes and maint::Datagram.
 */
#include "testsupport/udp_client.h"

#include "loopback.h"
#include "testsupport/guard_margin.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace kavri::testsupport {

namespace {

constexpr std::size_t kLargestDatagram = 65535;
// Room for bursts a test reads only afterwards (a relay passes each module's burn report on at
// once); the system caps it at its own maximum.
constexpr int kReceiveBuffer = 4 * 1024 * 1024;

}  // namespace

UdpClient::UdpClient(const std::string& localAddress, std::uint16_t localPort) : m_localAddress(localAddress)
{
    sockaddr_in address{};
    // An address the loopback check refuses leaves m_fd empty, with m_error set by that check.
    if (!detail::loopbackAddress(localAddress, address, m_error)) return;
    address.sin_port = htons(localPort);
    // Nonblocking, so recvfrom never blocks; receive does its waiting in poll.
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    socklen_t length = sizeof address;
    if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        m_error = "cannot bind " + localAddress + ": " + std::strerror(errno);
        return;
    }
    m_localPort = ntohs(address.sin_port);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    m_fd = std::move(fd);
}

bool UdpClient::sendTo(const std::string& address, std::uint16_t port, const void* data, std::size_t size)
{
    sockaddr_in to{};
    if (!valid()) {
        m_error = "no socket";
        return false;
    }
    if (!detail::loopbackAddress(address, to, m_error)) return false;
    to.sin_port = htons(port);
    const ssize_t sent = ::sendto(m_fd.get(), data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // A short send counts as failure just like an error.
    if (sent != static_cast<ssize_t>(size)) {
        m_error = std::string("sendto: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool UdpClient::sendTo(const std::string& address, std::uint16_t port, const std::vector<std::uint8_t>& bytes)
{
    return sendTo(address, port, bytes.data(), bytes.size());
}

std::optional<UdpDatagram> UdpClient::receive(std::chrono::milliseconds timeout)
{
    if (!valid()) {
        m_error = "no socket";
        return std::nullopt;
    }
    const auto started = detail::Clock::now();
    const auto deadline = started + timeout;
    // Taken once: zeroing 64 KiB for every datagram would cost a benchmark more than the datagram.
    if (m_buffer.empty()) m_buffer.resize(kLargestDatagram);
    // Tries to read first, and polls only when nothing is waiting, so a datagram already queued
    // returns even with a zero timeout.
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got =
            ::recvfrom(m_fd.get(), m_buffer.data(), m_buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        // A zero-length datagram is returned as well, with empty bytes.
        if (got >= 0) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            // Reports the time the datagram took against the timeout it was given.
            noteWaitMargin("datagram", detail::Clock::now() - started, timeout);
            return UdpDatagram{std::vector<std::uint8_t>(m_buffer.begin(), m_buffer.begin() + got), text,
                               ntohs(from.sin_port)};
        }
        // A refused earlier send (nothing listening) shows up here; it is not a datagram.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNREFUSED) {
            m_error = std::string("recvfrom: ") + std::strerror(errno);
            return std::nullopt;
        }
        pollfd waiting{m_fd.get(), POLLIN, 0};
        const int left = detail::millisecondsLeft(deadline);
        // Once the time left reaches 0, or poll fails, the wait ends with a timeout error. A poll
        // that merely times out loops back for one more read, after which the time left is 0.
        if (left == 0 || ::poll(&waiting, 1, left) < 0) {
            m_error = "no datagram within " + std::to_string(timeout.count()) + " ms";
            return std::nullopt;
        }
    }
}

std::vector<UdpDatagram> UdpClient::receive(std::size_t count, std::chrono::milliseconds timeout)
{
    // One deadline covers the whole batch, so a slow first datagram leaves less time for the rest.
    const auto deadline = detail::Clock::now() + timeout;
    std::vector<UdpDatagram> received;
    while (received.size() < count) {
        const int left = detail::millisecondsLeft(deadline);
        std::optional<UdpDatagram> next = receive(std::chrono::milliseconds(left));
        // Stops at the first timeout or error and returns what has arrived, possibly fewer than
        // count; a count of 0 returns at once.
        if (!next) break;
        received.push_back(std::move(*next));
    }
    return received;
}

std::vector<std::uint8_t> wireBytes(const maint::Datagram& d)
{
    // The buffer is sized from the datagram's own length field, and the encoder's result is not
    // checked.
    std::vector<std::uint8_t> bytes(d.length);
    maint::encodeDatagram(d, bytes.data(), bytes.size());
    return bytes;
}

maint::Datagram maintDatagram(const UdpDatagram& received)
{
    return maint::decodeDatagram(received.bytes.data(), received.bytes.size());
}

}  // namespace kavri::testsupport
