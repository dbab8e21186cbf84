/*
 * Connects the link to the SCPI server over TCP and carries one message and its reply at a time.
 * Wake is a non-blocking pipe whose read end the waits poll, so another thread can cut a sleep or
 * a reply wait short, after which the Interrupted callables decide whether to stop. ScpiConnection
 * keeps at most one socket: connectAtStart makes the first connection with fixed pauses, ready
 * reuses a live socket or reconnects after a doubling back-off, send writes a whole message and
 * readReply collects one reply; a failed send or receive closes the socket so the next ready
 * connects anew.
 */
#include "scpi_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "link_log.h"
#include "net_text/net_text.h"
#include "scpi_reply/scpi_reply.h"
#include "sim_env/sim_env.h"

namespace spi_slave_link {

namespace {

using Clock = std::chrono::steady_clock;

// Only EAGAIN and EINTR are retried, at most five times per message, counted across all its sends
// since a partial send does not reset the count.
constexpr int kSendRetries = 5;
constexpr std::chrono::milliseconds kSendRetryPause{100};

}  // namespace

Wake::Wake()
{
    // Both ends are non-blocking, so signal never blocks on a full pipe and drain stops once the
    // pipe is empty; when the pipe cannot be made, signal and drain do nothing.
    if (!kavri::makePipe(m_readEnd, m_writeEnd, O_CLOEXEC | O_NONBLOCK)) {
        LINK_LOG(LogLevel_ERROR, "spi_tcp_client: no wake pipe: %s", std::strerror(errno));
    }
}

void Wake::signal()
{
    const uint8_t byte = 1;
    // A full pipe already holds a wake.
    if (m_writeEnd && ::write(m_writeEnd.get(), &byte, 1) < 0 && errno != EAGAIN) {
        LINK_LOG(LogLevel_ERROR, "spi_tcp_client: wake failed: %s", std::strerror(errno));
    }
}

void Wake::drain()
{
    uint8_t bytes[64];
    while (m_readEnd && ::read(m_readEnd.get(), bytes, sizeof bytes) > 0) {}
}

int send_message(int sock, const uint8_t* message, size_t length)
{
    if (sock < 0 || message == nullptr || length == 0) {
        LINK_LOG(LogLevel_ERROR, "send_message: Invalid arguments (sock: %d, message: %p, length: %zu)", sock,
                 static_cast<const void*>(message), length);
        return -1;
    }
    int retries = 0;
    while (length > 0) {
        // MSG_NOSIGNAL makes a closed peer fail the send with an error instead of raising SIGPIPE;
        // a partial send advances the pointer and sends the rest.
        const ssize_t sent = ::send(sock, message, length, MSG_NOSIGNAL);
        if (sent >= 0) {
            message += sent;
            length -= static_cast<size_t>(sent);
            continue;
        }
        const int error = errno;
        LINK_LOG(LogLevel_ERROR, "send_message: Error sending message: %s (errno: %d)", std::strerror(error), error);
        if ((error != EAGAIN && error != EINTR) || retries >= kSendRetries) {
            LINK_LOG(LogLevel_ERROR, "send_message: Non-recoverable error. Aborting");
            return -1;
        }
        ++retries;
        LINK_LOG(LogLevel_INFO, "send_message: Recoverable error. Retrying (%d/%d)...", retries, kSendRetries);
        std::this_thread::sleep_for(kSendRetryPause);
    }
    return 0;
}

int recv_message(int sock, uint8_t* buffer, size_t size)
{
    if (sock < 0 || buffer == nullptr || size == 0) {
        LINK_LOG(LogLevel_ERROR, "recv_message: Invalid arguments");
        return -1;
    }
    for (;;) {
        const ssize_t received = ::recv(sock, buffer, size, 0);
        // One receive: any positive count is returned as is, 0 means the peer closed, and only
        // EINTR is retried.
        if (received > 0) return static_cast<int>(received);
        if (received == 0) {
            LINK_LOG(LogLevel_INFO, "recv_message: Connection closed by the peer");
            return 0;
        }
        if (errno == EINTR) {
            LINK_LOG(LogLevel_INFO, "recv_message: Interrupted by signal. Retrying...");
            continue;
        }
        LINK_LOG(LogLevel_ERROR, "recv_message: Non-recoverable error (%s)", std::strerror(errno));
        return -1;
    }
}

ScpiConnection::ScpiConnection(const SpiSlaveSettings& settings, Wake& wake) : m_settings(settings), m_wake(wake) {}

bool ScpiConnection::connectAtStart(const Interrupted& stop)
{
    // The pause falls only between attempts, and a stop during it ends the attempts at once; with
    // connectAttempts of 0 no connection is tried.
    for (int attempt = 0; attempt < m_settings.connectAttempts; ++attempt) {
        if (connectOnce()) return true;
        LINK_LOG(LogLevel_INFO, "spi_tcp_client: Retry connection %d", attempt);
        if (attempt + 1 < m_settings.connectAttempts && !waitFor(m_settings.connectRetryDelay, stop)) return false;
    }
    return false;
}

bool ScpiConnection::ready(const Interrupted& stop)
{
    // A socket is reused only while alive() finds it open; otherwise it is closed and a new
    // connection tried.
    if (m_socket) {
        if (alive()) return true;
        LINK_LOG(LogLevel_INFO, "spi_tcp_client: the server closed the connection");
        close();
    }
    if (m_backoff.count() > 0 && !waitFor(m_backoff, stop)) return false;
    if (connectOnce()) {
        m_backoff = std::chrono::milliseconds(0);
        return true;
    }
    const std::chrono::milliseconds longest = std::max(m_settings.connectRetryDelay, m_settings.reconnectBackoff);
    // With the defaults the waits before successive reconnections that keep failing are 100, 200,
    // 400, 800, 1600, 3200 and then 4000 ms each; a success sets the wait back to 0, so the next
    // reconnection is immediate.
    m_backoff = std::min(m_backoff.count() == 0 ? m_settings.reconnectBackoff : 2 * m_backoff, longest);
    return false;
}

bool ScpiConnection::send(const uint8_t* bytes, size_t length)
{
    if (!m_socket) return false;
    // A failed send closes the socket, so the next ready() connects again.
    if (send_message(m_socket.get(), bytes, length) == 0) return true;
    close();
    return false;
}

bool ScpiConnection::connectOnce()
{
    close();
    uint32_t hostOrder = 0;
    if (!kavri::net_text::parseDottedQuad(m_settings.serverAddress, hostOrder)) {
        LINK_LOG(LogLevel_ERROR, "spi_tcp_client: server address '%s' is not an IPv4 address",
                 m_settings.serverAddress.c_str());
        return false;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(m_settings.serverPort);
    server.sin_addr.s_addr = htonl(hostOrder);
    std::string why;
    // The address must also pass kavri::destinationAllowed, and its reason for a refusal is
    // logged.
    if (!kavri::destinationAllowed(server.sin_addr.s_addr, &why)) {
        LINK_LOG(LogLevel_ERROR, "spi_tcp_client: %s", why.c_str());
        return false;
    }
    kavri::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        LINK_LOG(LogLevel_ERROR, "spi_tcp_client: could not create socket");
        return false;
    }
    LINK_LOG(LogLevel_DEBUG, "spi_tcp_client: socket created");
    int rc;
    do {
        rc = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        LINK_LOG(LogLevel_INFO, "spi_tcp_client: connect to %s:%u failed: %s", m_settings.serverAddress.c_str(),
                 static_cast<unsigned>(m_settings.serverPort), std::strerror(errno));
        return false;
    }
    LINK_LOG(LogLevel_INFO, "spi_tcp_client: server connected");
    m_socket = std::move(socket);
    return true;
}

// Returns true when the period has passed and false as soon as stop() holds; stop is checked after
// every wake, and each poll is capped at 60 s so the remainder is recomputed from the steady
// clock.
bool ScpiConnection::waitFor(std::chrono::milliseconds period, const Interrupted& stop)
{
    const Clock::time_point end = Clock::now() + period;
    for (;;) {
        if (stop()) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) return true;
        pollfd wake{m_wake.fd(), POLLIN, 0};
        // Draining the pipe keeps the next poll from returning at once for the same wake.
        if (::poll(&wake, 1, static_cast<int>(std::min<long long>(left.count(), 60000))) > 0) m_wake.drain();
    }
}

// A zero-timeout poll: nothing pending means alive, a hang-up or error means dead. Readable bytes
// are read and discarded, and the connection counts as alive only if the reads end because nothing
// more is waiting; a receive of 0 (the peer closed) or another error makes it dead.
bool ScpiConnection::alive()
{
    pollfd peer{m_socket.get(), POLLIN | POLLRDHUP, 0};
    if (::poll(&peer, 1, 0) <= 0) return true;
    if (peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) return false;
    // Bytes no message asked for: a reply must only ever answer the message just sent.
    uint8_t stray[256];
    ssize_t n;
    while ((n = ::recv(m_socket.get(), stray, sizeof stray, MSG_DONTWAIT)) > 0) {
        LINK_LOG(LogLevel_ERROR, "spi_tcp_client: %zd bytes from the server outside a reply dropped", n);
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// Waits without timeout on the socket and the wake pipe and feeds each receive to the
// ReplySplitter until it reports where the reply ends. At most capacity bytes go to record, but
// total counts the whole reply: with capacity 1024, a receive of 1024 bytes and then one of 476
// that ends the reply copy 1024, reach total 1500 and return TooLong.
ScpiConnection::Reply ScpiConnection::readReply(uint8_t* record, size_t capacity, size_t& length,
                                                const Interrupted& abandon)
{
    length = 0;
    size_t total = 0;
    kavri::scpi_reply::ReplySplitter splitter;
    uint8_t chunk[1024];
    for (;;) {
        pollfd fds[2] = {{m_socket.get(), POLLIN, 0}, {m_wake.fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            LINK_LOG(LogLevel_ERROR, "spi_tcp_client: poll failed: %s", std::strerror(errno));
            close();
            return Reply::Failed;
        }
        // A wake ends the wait only when abandon() holds; closing the socket then discards the
        // late reply instead of leaving it on the connection.
        if (fds[1].revents != 0) {
            m_wake.drain();
            if (abandon()) {
                LINK_LOG(LogLevel_INFO, "spi_tcp_client: reply no longer awaited; connection closed");
                close();
                return Reply::Abandoned;
            }
        }
        if (fds[0].revents == 0) continue;
        const int received = recv_message(m_socket.get(), chunk, sizeof chunk);
        if (received <= 0) {
            close();
            return Reply::Failed;
        }
        const size_t end = splitter.feed(reinterpret_cast<const char*>(chunk), static_cast<size_t>(received));
        const size_t used = end != 0 ? end : static_cast<size_t>(received);
        if (length < capacity) {
            const size_t kept = std::min(used, capacity - length);
            std::memcpy(record + length, chunk, kept);
            length += kept;
        }
        total += used;
        if (end == 0) continue;
        if (end < static_cast<size_t>(received)) {
            LINK_LOG(LogLevel_ERROR, "spi_tcp_client: %d bytes after the reply dropped",
                     received - static_cast<int>(end));
        }
        return total <= capacity ? Reply::Complete : Reply::TooLong;
    }
}

}  // namespace spi_slave_link
