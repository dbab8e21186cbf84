/*
 * Exchanges fixed-size blocks with one TCP client in place of an SPI bus. init opens a listener on
 * the address module_net picks. readBlock waits for a client when none is connected, reads from it
 * once and answers with size bytes of tx. A failed receive or send drops the client, so the next
 * readBlock waits for a new one. deinit, which init and the destructor also run, closes both
 * sockets.
 */
#include "spi_slave_link/spi_eth.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "net_bind/net_bind.h"
#include "posix/socket_io.h"

namespace {

// Maps the step at which open_listener failed to the message prefix; any other step, None
// included, is reported as a bind failure.
const char* listenFailure(module_net::ListenStep step)
{
    switch (step) {
    case module_net::ListenStep::Option:
        return "Error setting socket options";
    case module_net::ListenStep::Socket:
        return "Error creating socket";
    case module_net::ListenStep::Listen:
        return "Error listening on socket";
    default:
        return "Error binding socket";
    }
}

}  // namespace

SpiEth::~SpiEth()
{
    deinit();
}

int SpiEth::init(int port)
{
    // Closes any earlier client and listener first, so calling init again never leaves the old
    // sockets open.
    deinit();
    if (port < 1 || port > 65535) {
        std::fprintf(stderr, "Error binding socket: port %d is not 1-65535\n", port);
        return -1;
    }
    std::string address;
    if (!module_net::listening_address(address)) return -1;
    module_net::ListenStep step = module_net::ListenStep::None;
    // Backlog of 1: at most one pending connection is queued while a client is served.
    m_socketFd = module_net::open_listener(address, static_cast<uint16_t>(port), 1, step);
    if (!m_socketFd) {
        std::fprintf(stderr, "%s: %s\n", listenFailure(step), std::strerror(errno));
        return -1;
    }
    socklen_t length = sizeof m_serverAddr;
    // Records the address the listener was actually bound to in m_serverAddr.
    getsockname(m_socketFd.get(), reinterpret_cast<sockaddr*>(&m_serverAddr), &length);
    return 0;
}

int SpiEth::readBlock(uint8_t* rx, const uint8_t* tx, uint32_t size)
{
    // Null buffers or a zero size fail at once, without waiting for a client.
    if (rx == nullptr || tx == nullptr || size == 0) return -1;
    if (!m_clientFd) {
        std::printf("Waiting for a client to connect...\n");
        std::fflush(stdout);
        // The listener does not block, so a connection that vanished before accept does not
        // hold the call; the wait is here.
        while (!m_clientFd) {
            pollfd listener{m_socketFd.get(), POLLIN, 0};
            // Waits with no timeout for a pending connection; EINTR only repeats the loop. With no
            // listener the poll is skipped, so accept4 fails on the invalid descriptor and ends
            // the loop.
            if (m_socketFd && ::poll(&listener, 1, -1) < 0 && errno != EINTR) break;
            m_clientFd.reset(::accept4(m_socketFd.get(), nullptr, nullptr, SOCK_CLOEXEC));
            // EAGAIN or EWOULDBLOCK means the connection went away between poll and accept, so the
            // loop waits again; any other error ends it.
            if (!m_clientFd && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
        }
        if (!m_clientFd) {
            std::fprintf(stderr, "Error accepting connection: %s\n", std::strerror(errno));
            return -1;
        }
        std::printf("Client connected.\n");
        std::fflush(stdout);
    }
    ssize_t received;
    do {
        // One receive of up to size bytes, repeated only when a signal interrupted it; any
        // positive count is taken as the block.
        received = ::recv(m_clientFd.get(), rx, size, 0);
    } while (received < 0 && errno == EINTR);
    // Zero means the client closed. Either way the client is dropped and the next call waits for a
    // new one.
    if (received <= 0) {
        if (received == 0)
            std::printf("Client disconnected.\n");
        else
            std::fprintf(stderr, "Error receiving data from client: %s\n", std::strerror(errno));
        std::fflush(stdout);
        m_clientFd.reset();
        return -1;
    }
    // Answers with all size bytes of tx, whatever count was received.
    if (!kavri::sendAll(m_clientFd.get(), tx, size)) {
        std::fprintf(stderr, "Error sending data to client. Closing connection.\n");
        m_clientFd.reset();
        return -1;
    }
    return 0;
}

void SpiEth::deinit()
{
    m_clientFd.reset();
    m_socketFd.reset();
}
