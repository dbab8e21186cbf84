/*
 * Serves SCPI over TCP from one thread. run selects on the stop wake descriptor, the listener and
 * every client socket, accepts new connections into free fixed slots, and reads each ready client.
 * Each Client buffers its own input in a ClientInput. For every complete message it points the
 * shared ReplyWriter at its own socket before feeding the shared parser, so the reply returns to
 * that client. A client whose reply could not be sent is disconnected, and a disconnected slot has
 * fd 0 and is freed by the loop. Running out of descriptors pauses accepting until a timeout or a
 * disconnect.
 */
#include "scpi_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "safe_print.h"

namespace module_server {
namespace {

// A client that stops reading its replies holds the one server thread at most this long.
constexpr int kSendTimeoutSeconds = 10;
// After running out of descriptors the listener is left alone this long (or until a
// client leaves), so the log is not flooded.
constexpr int kAcceptPauseMilliseconds = 500;

// Gives the peer's IPv4 text and port, or "?" and port 0 when getpeername fails; it must run
// before the socket is closed.
std::string peerText(int fd, int* port)
{
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    *port = 0;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return "?";
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    *port = ntohs(peer.sin_port);
    return text;
}

}  // namespace

struct ScpiServer::Client : ClientInputSink {
    Client(ScpiServer& server, int fd, size_t bound) : server(server), fd(fd), input(bound) {}

    void onMessage(const char* data, size_t len) override
    {
        if (unreachable) return;
        // The shared writer must be aimed at this client before the parser runs, since the reply
        // is produced while SCPI_Input runs.
        server.m_writer.setSocket(fd);
        SCPI_Input(&server.m_context, data, static_cast<int>(len));
        noteSendFailure();
    }
    void onParserReset() override
    {
        std::printf("Parser position reset\n");
        server.m_context.buffer.position = 0;
    }
    void onOverflow() override
    {
        if (unreachable) return;
        server.m_writer.setSocket(fd);
        // The overrun error is pushed and flushed at once, so the client gets a reply without
        // sending another message.
        SCPI_ErrorPush(&server.m_context, SCPI_ERROR_INPUT_BUFFER_OVERRUN);
        server.m_writer.flush();
        noteSendFailure();
    }
    // A reply that could not be sent leaves the client's reply stream broken; and a client
    // that stopped reading would hold the server for a send time-out per further message.
    void noteSendFailure()
    {
        // takeFailedSocket also clears the record, so a failure is seen once and only by the
        // client it happened to.
        if (server.m_writer.takeFailedSocket() == fd) unreachable = true;
    }

    ScpiServer& server;
    int fd;
    ClientInput input;
    bool unreachable = false;  // a reply to it failed: the rest of its input is not run
};

ScpiServer::ScpiServer(scpi_t& context, ReplyWriter& writer) : m_context(context), m_writer(writer) {}

ScpiServer::~ScpiServer()
{
    closeAll();
}

bool ScpiServer::listen(const std::string& address, uint16_t port)
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenFd < 0) {
        std::perror("socket failed");
        return false;
    }
    const int on = 1;
    // SO_REUSEADDR lets a restarted server bind the port while old connections are still in
    // TIME_WAIT.
    if (setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        std::perror("setsockopt");
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // An empty address keeps INADDR_ANY; otherwise the text must parse as dotted IPv4 or listening
    // fails before bind.
    if (!address.empty() && inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        std::fprintf(stderr, "bind failed: not an IPv4 address: %s\n", address.c_str());
        return false;
    }
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("bind failed");
        return false;
    }
    std::printf("Listener on port %d \n", port);
    if (::listen(m_listenFd, 3) != 0) {
        std::perror("listen");
        return false;
    }
    std::printf("Waiting for connections ...\n");
    return true;
}

void ScpiServer::run(const StopSignal& stop)
{
    while (!StopSignal::requested()) {
        std::fflush(stdout);
        fd_set readSet;
        FD_ZERO(&readSet);
        // The stop signal's wake descriptor, when it has one, ends the select as soon as a stop is
        // requested.
        int highest = stop.wakeFd();
        if (highest >= 0) FD_SET(highest, &readSet);
        if (!m_acceptPaused) {
            FD_SET(m_listenFd, &readSet);
            highest = std::max(highest, m_listenFd);
        }
        for (const auto& client : m_clients) {
            if (client && client->fd > 0) {
                FD_SET(client->fd, &readSet);
                highest = std::max(highest, client->fd);
            }
        }
        // The half-second timeout applies only while accepting is paused; otherwise select waits
        // without limit.
        timeval pause{0, kAcceptPauseMilliseconds * 1000};
        const int ready = ::select(highest + 1, &readSet, nullptr, nullptr, m_acceptPaused ? &pause : nullptr);
        if (ready < 0) {
            if (errno != EINTR) std::printf("select error\n");
            continue;
        }
        // A timeout can only come from the pause, so it ends the pause.
        if (ready == 0) {
            m_acceptPaused = false;
            continue;
        }
        if (!m_acceptPaused && FD_ISSET(m_listenFd, &readSet)) acceptClient();
        for (auto& client : m_clients) {
            if (StopSignal::requested()) break;
            if (client && FD_ISSET(client->fd, &readSet)) readClient(*client);
            // A slot whose client was disconnected during this pass (fd set to 0) is freed here,
            // making room for the next accept.
            if (client && client->fd <= 0) client.reset();
        }
    }
    closeAll();
    std::fflush(stdout);
}

void ScpiServer::acceptClient()
{
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    // Accepted descriptors are close-on-exec; the send timeout set below bounds how long a reply
    // send can hold the loop.
    const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        // A failed accept never ends the server; without descriptors the listener rests.
        std::perror("accept");
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) m_acceptPaused = true;
        return;
    }
    char address[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    std::printf("New connection , socket fd is %d , ip is : %s , port : %d\n", fd, address, ntohs(peer.sin_port));
    // FD_SET on a descriptor at or beyond FD_SETSIZE is undefined, so such a connection is closed
    // right away.
    if (fd >= FD_SETSIZE) {
        std::fprintf(stderr, "[WARN]: descriptor %d is beyond what select serves; connection closed\n", fd);
        ::close(fd);
        return;
    }
    for (size_t i = 0; i < kMaxClients; ++i) {
        if (!m_clients[i]) {
            const timeval sendTimeout{kSendTimeoutSeconds, 0};
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
            m_clients[i] = std::make_unique<Client>(*this, fd, m_context.buffer.length - 1);
            std::printf("Adding to list of sockets as %zu\n", i);
            return;
        }
    }
    std::fprintf(stderr, "[WARN]: all %zu client slots are taken; connection %d closed\n", kMaxClients, fd);
    ::close(fd);
}

void ScpiServer::readClient(Client& client)
{
    std::memset(m_rxBuffer, 0, sizeof m_rxBuffer);
    const ssize_t n = ::read(client.fd, m_rxBuffer, kReadSize);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
        if (n == 0)
            std::printf("val read: %d\n", 0);
        else
            std::fprintf(stderr, "Error while reading the data from the socket. Error code: %d, Error message: %s\n",
                         errno, std::strerror(errno));
        disconnect(client);
        return;
    }
    const size_t len = static_cast<size_t>(n);
    // The buffer is kReadSize + 1 bytes, so this terminator still fits after a full 2048-byte
    // read.
    m_rxBuffer[len] = '\0';
    // The reset text is recognised only at the start of a chunk, compared over its own length.
    if (len >= kParserResetLength && std::memcmp(m_rxBuffer, kParserResetText, kParserResetLength) == 0) {
        // The reset text drops this client's unfinished message and the rest of the chunk.
        client.input.clear();
        client.onParserReset();
        return;
    }
    std::printf("received soc:%02d len:%04zu ", client.fd, std::strlen(m_rxBuffer));
    safe_print(m_rxBuffer, len);
    client.input.take(m_rxBuffer, len, client);
    // unreachable is set by noteSendFailure during take when a reply to this client failed.
    if (client.unreachable) {
        std::fprintf(stderr, "[WARN]: replies to socket %d cannot be delivered; connection closed\n", client.fd);
        disconnect(client);
    }
}

void ScpiServer::disconnect(Client& client)
{
    int port = 0;
    const std::string address = peerText(client.fd, &port);
    std::printf("Host disconnected , ip %s , port %d \n", address.c_str(), port);
    ::close(client.fd);
    // fd 0 marks the slot for release by run.
    client.fd = 0;
    client.input.clear();
    m_acceptPaused = false;  // a descriptor is free again
}

void ScpiServer::closeAll()
{
    for (auto& client : m_clients) {
        if (client && client->fd > 0) ::close(client->fd);
        client.reset();
    }
    // Setting -1 means the second call, from run and then the destructor, closes nothing twice.
    if (m_listenFd >= 0) ::close(m_listenFd);
    m_listenFd = -1;
}

}  // namespace module_server
