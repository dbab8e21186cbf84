/*
 * TCP client for the SCPI servers under test, with every wait bounded. connect() resolves loopback
 * addresses, optionally binds a source address and connects without blocking. send() writes the
 * whole text. The read methods pull data through receiveSome into m_replies, which splits it into
 * replies or hands back raw bytes. Each failure sets m_error, and close() or a new connect() drops
 * buffered data.
 */
#include "testsupport/scpi_client.h"

#include "loopback.h"
#include "posix/unique_fd.h"
#include "testsupport/guard_margin.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace kavri::testsupport {

namespace {

using detail::Clock;
using detail::loopbackAddress;
using detail::millisecondsLeft;

// Non-blocking connect bounded by the time-out; the descriptor stays non-blocking.
UniqueFd connectWithin(const sockaddr_in& address, const sockaddr_in* source, std::chrono::milliseconds timeout,
                       int receiveBuffer, std::string& error)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        error = std::string("socket: ") + std::strerror(errno);
        return fd;
    }
    // SO_RCVBUF is set before connect so the size is in place before the connection is made.
    if (receiveBuffer > 0 && setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0) {
        error = std::string("SO_RCVBUF: ") + std::strerror(errno);
        return UniqueFd();
    }
    if (source != nullptr && ::bind(fd.get(), reinterpret_cast<const sockaddr*>(source), sizeof *source) != 0) {
        error = std::string("bind: ") + std::strerror(errno);
        return UniqueFd();
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) {
            error = std::string("connect: ") + std::strerror(errno);
            return UniqueFd();
        }
        pollfd waiting{fd.get(), POLLOUT, 0};
        int soError = 0;
        socklen_t length = sizeof soError;
        // poll returning 0 means the time-out passed; SO_ERROR then tells a refused or failed
        // connect apart from a finished one.
        if (::poll(&waiting, 1, static_cast<int>(timeout.count())) != 1 ||
            ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &soError, &length) != 0 || soError != 0) {
            error = soError ? std::string("connect: ") + std::strerror(soError) : std::string("connect timed out");
            return UniqueFd();
        }
    }
    return fd;
}

}  // namespace

bool acceptsConnections(const std::string& host, uint16_t port)
{
    ScpiClient probe;
    // A connect that succeeds within 200 ms counts as accepting.
    return probe.connect(host, port, std::chrono::milliseconds(200));
}

bool ScpiClient::connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout)
{
    // Reconnecting drops the old socket and any unread replies.
    close();
    sockaddr_in address{};
    if (!loopbackAddress(host, address, m_error)) return false;
    address.sin_port = htons(port);
    sockaddr_in source{};
    if (!m_source.empty() && !loopbackAddress(m_source, source, m_error)) return false;
    m_fd = connectWithin(address, m_source.empty() ? nullptr : &source, timeout, m_receiveBuffer, m_error);
    return m_fd.valid();
}

void ScpiClient::close()
{
    m_fd.reset();
    m_replies.clear();
}

bool ScpiClient::send(const std::string& text)
{
    if (!m_fd) {
        m_error = "not connected";
        return false;
    }
    size_t done = 0;
    // The 10 s bound covers the whole text, not each chunk.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (done < text.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        const ssize_t wrote = ::send(m_fd.get(), text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (wrote > 0) {
            done += static_cast<size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd waiting{m_fd.get(), POLLOUT, 0};
            if (::poll(&waiting, 1, millisecondsLeft(deadline)) == 1) continue;
            m_error = "send timed out";
            return false;
        }
        m_error = std::string("send: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Returns 1 when data arrived or the read should simply be retried, 0 when the peer closed, and -1
// on time-out or error with m_error set. maxBytes caps a single read at the 64 KiB chunk or less.
int ScpiClient::receiveSome(Clock::time_point deadline, size_t maxBytes)
{
    pollfd waiting{m_fd.get(), POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&waiting, 1, millisecondsLeft(deadline));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
        m_error = "timed out";
        return -1;
    }
    char chunk[65536];
    const ssize_t got = ::recv(m_fd.get(), chunk, std::min(sizeof chunk, maxBytes), 0);
    if (got > 0) {
        m_replies.append(chunk, static_cast<size_t>(got));
        return 1;
    }
    if (got == 0) {
        m_error = "connection closed by the peer";
        return 0;
    }
    // A wake-up without data counts as progress, so callers keep looping until their deadline.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 1;
    m_error = std::string("recv: ") + std::strerror(errno);
    return -1;
}

bool ScpiClient::readReply(std::string& reply, std::chrono::milliseconds timeout)
{
    reply.clear();
    if (!m_fd) {
        m_error = "not connected";
        return false;
    }
    const auto started = Clock::now();
    const auto deadline = started + timeout;
    // Buffered replies are used before reading more, so one recv that carries two replies serves
    // two calls.
    while (!m_replies.next(reply))
        if (receiveSome(deadline) <= 0) return false;
    // noteWaitMargin records how much of the time-out the wait used.
    noteWaitMargin("SCPI reply", Clock::now() - started, timeout);
    return true;
}

bool ScpiClient::readSome(size_t maxBytes, std::chrono::milliseconds timeout)
{
    if (!m_fd) {
        m_error = "not connected";
        return false;
    }
    return receiveSome(Clock::now() + timeout, maxBytes) > 0;
}

bool ScpiClient::readBytes(size_t count, std::string& bytes, std::chrono::milliseconds timeout)
{
    bytes.clear();
    if (!m_fd) {
        m_error = "not connected";
        return false;
    }
    const auto started = Clock::now();
    const auto deadline = started + timeout;
    // Meant for binary blocks: waits until count bytes are buffered, returns exactly those and
    // keeps the rest for the next reply.
    while (m_replies.pending().size() < count)
        if (receiveSome(deadline) <= 0) return false;
    noteWaitMargin("SCPI bytes", Clock::now() - started, timeout);
    bytes = m_replies.pending().substr(0, count);
    // What follows starts a new reply.
    const std::string rest = m_replies.pending().substr(count);
    m_replies.clear();
    m_replies.append(rest.data(), rest.size());
    return true;
}

bool ScpiClient::query(const std::string& text, std::string& reply, std::chrono::milliseconds timeout)
{
    return send(text) && readReply(reply, timeout);
}

bool ScpiClient::waitForClose(std::chrono::milliseconds timeout)
{
    // Without a connection there is nothing left to close.
    if (!m_fd) return true;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Arriving data goes into the buffer, and the loop continues until the peer closes (true)
        // or the deadline or an error ends it (false).
        const int result = receiveSome(deadline);
        if (result == 0) return true;
        if (result < 0) return false;
    }
}

}  // namespace kavri::testsupport
