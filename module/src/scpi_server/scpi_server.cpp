#include "scpi_server.h"

#include <arpa/inet.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "client_socket.h"
#include "posix/tcp_listener.h"
#include "safe_print.h"

namespace module_server {
namespace {

// After running out of descriptors the listener is left alone this long (or until a
// client leaves), so the log is not flooded.
constexpr std::chrono::milliseconds kAcceptPause{500};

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

struct ScpiServer::Client final : ClientInputSink {
    Client(ScpiServer& server, int fd, size_t bound) : server(server), fd(fd), input(bound), output(fd) {}

    void onMessagePiece(const char* data, size_t len, bool /*last*/) override
    {
        server.m_writer.setOutput(&output);
        SCPI_Input(&server.m_context, data, static_cast<int>(len));
    }
    void onParserReset() override
    {
        std::printf("Parser position reset\n");
        server.m_context.buffer.position = 0;
    }
    void onOverflow() override
    {
        server.m_writer.setOutput(&output);
        SCPI_ErrorPush(&server.m_context, SCPI_ERROR_INPUT_BUFFER_OVERRUN);
        server.m_writer.flush();
    }

    // Its next message may run only once the replies to the earlier ones have left, and only
    // then is more of its input read: a client that does not read holds up only itself.
    bool repliesSent() const { return output.waiting() == 0 && !output.lost(); }
    bool mayRun() const { return repliesSent() && input.hasUnread(); }
    bool wantsInput() const { return repliesSent() && !input.hasUnread(); }

    ScpiServer& server;
    kavri::UniqueFd fd;
    ClientInput input;
    OutputQueue output;
};

ScpiServer::ScpiServer(scpi_t& context, ReplyWriter& writer) : m_context(context), m_writer(writer) {}

ScpiServer::~ScpiServer()
{
    closeAll();
}

bool ScpiServer::listen(const std::string& address, uint16_t port)
{
    // The start-up lines leave before a failure of these steps is reported on the other
    // stream, so the two never mix within a line of a shared log.
    std::fflush(stdout);
    kavri::ListenStep step = kavri::ListenStep::None;
    m_listenFd = kavri::openTcpListener(address, port, 3, step);
    switch (step) {
    case kavri::ListenStep::None:
        break;
    case kavri::ListenStep::Socket:
        std::perror("socket failed");
        return false;
    case kavri::ListenStep::Option:
        std::perror("setsockopt");
        return false;
    case kavri::ListenStep::Address:
        std::fprintf(stderr, "bind failed: not an IPv4 address: %s\n", address.c_str());
        return false;
    case kavri::ListenStep::Bind:
        std::perror("bind failed");
        return false;
    case kavri::ListenStep::Listen:
        std::perror("listen");
        return false;
    }
    // Set once on the listener: every client accepted from it inherits the keepalive settings,
    // so an accepted connection costs no set-up calls before its message is read.
    configure_client_socket(m_listenFd.get());
    std::printf("Listener on port %d \n", port);
    std::printf("Waiting for connections ...\n");
    return true;
}

void ScpiServer::run(const StopSignal& stop)
{
    while (!StopSignal::requested()) {
        fd_set readSet;
        fd_set writeSet;
        if (!wait(stop, readSet, writeSet)) continue;
        if (m_acceptPaused && Clock::now() >= m_acceptResume) m_acceptPaused = false;
        if (FD_ISSET(m_listenFd.get(), &readSet)) acceptClient();
        serveRound(readSet, writeSet);
        closeUnserved(Clock::now());
    }
    closeAll();
    std::fflush(stdout);
}

bool ScpiServer::wait(const StopSignal& stop, fd_set& readSet, fd_set& writeSet)
{
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    int highest = -1;
    const auto watch = [&highest](int fd, fd_set& set) {
        FD_SET(fd, &set);
        highest = std::max(highest, fd);
    };
    if (stop.wakeFd() >= 0) watch(stop.wakeFd(), readSet);
    bool turnWaiting = false;
    bool timed = m_acceptPaused;
    Clock::time_point deadline = m_acceptResume;
    if (!m_acceptPaused) watch(m_listenFd.get(), readSet);
    for (const auto& client : m_clients) {
        if (!client) continue;
        if (client->output.waiting() > 0) {
            watch(client->fd.get(), writeSet);
            const Clock::time_point stall = client->output.lastProgress() + kSendStall;
            deadline = timed ? std::min(deadline, stall) : stall;
            timed = true;
        } else if (client->wantsInput()) {
            watch(client->fd.get(), readSet);
        } else if (client->mayRun()) {
            turnWaiting = true;
        }
    }
    timeval timeout{0, 0};
    if (!turnWaiting && timed) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left > 0) timeout = timeval{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
    }
    // The log reaches its file before the loop may sleep.
    if (!turnWaiting) std::fflush(stdout);
    const int ready = ::select(highest + 1, &readSet, &writeSet, nullptr, turnWaiting || timed ? &timeout : nullptr);
    if (ready < 0) {
        if (errno != EINTR) std::printf("select error\n");
        return false;
    }
    return true;
}

void ScpiServer::acceptClient()
{
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    kavri::UniqueFd fd(::accept4(m_listenFd.get(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC));
    if (!fd) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        // A failed accept never ends the server; without descriptors the listener rests.
        std::perror("accept");
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            m_acceptPaused = true;
            m_acceptResume = Clock::now() + kAcceptPause;
        }
        return;
    }
    char address[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    std::printf("New connection , socket fd is %d , ip is : %s , port : %d\n", fd.get(), address, ntohs(peer.sin_port));
    if (fd.get() >= FD_SETSIZE) {
        std::fprintf(stderr, "[WARN]: descriptor %d is beyond what select serves; connection closed\n", fd.get());
        return;
    }
    for (size_t i = 0; i < kMaxClients; ++i) {
        if (!m_clients[i]) {
            m_clients[i] = std::make_unique<Client>(*this, fd.release(), m_context.buffer.length - 1);
            std::printf("Adding to list of sockets as %zu\n", i);
            return;
        }
    }
    std::fprintf(stderr, "[WARN]: all %zu client slots are taken; connection %d closed\n", kMaxClients, fd.get());
}

void ScpiServer::serveRound(const fd_set& readSet, const fd_set& writeSet)
{
    // Every client gets one turn, starting after the client served last: one message (read
    // now or kept from an earlier read); the rest of its input waits for its next turn.
    size_t served = kMaxClients;
    for (size_t k = 0; k < kMaxClients && !StopSignal::requested(); ++k) {
        const size_t slot = (m_nextTurn + k) % kMaxClients;
        Client* client = m_clients[slot].get();
        if (client == nullptr) continue;
        if (FD_ISSET(client->fd.get(), &writeSet)) client->output.drain();
        bool ran = false;
        if (FD_ISSET(client->fd.get(), &readSet))
            ran = readClient(slot);
        else if (client->mayRun())
            ran = client->input.next(*client);
        m_writer.setOutput(nullptr);
        if (ran) served = slot;
    }
    if (served < kMaxClients) m_nextTurn = (served + 1) % kMaxClients;
}

bool ScpiServer::readClient(size_t slot)
{
    Client& client = *m_clients[slot];
    std::memset(m_rxBuffer, 0, sizeof m_rxBuffer);
    const ssize_t n = ::read(client.fd.get(), m_rxBuffer, kReadSize);
    if (n < 0 && errno == EINTR) return false;
    if (n <= 0) {
        if (n == 0)
            std::printf("val read: %d\n", 0);
        else
            std::fprintf(stderr, "Error while reading the data from the socket. Error code: %d, Error message: %s\n",
                         errno, std::strerror(errno));
        disconnect(slot);
        return false;
    }
    const size_t len = static_cast<size_t>(n);
    m_rxBuffer[len] = '\0';
    if (len >= kParserResetLength && std::memcmp(m_rxBuffer, kParserResetText, kParserResetLength) == 0) {
        // The reset text drops this client's unfinished message and the rest of the chunk.
        client.input.clear();
        client.onParserReset();
        return true;
    }
    std::printf("received soc:%02d len:%04zu ", client.fd.get(), std::strlen(m_rxBuffer));
    safe_print(m_rxBuffer, len);
    return client.input.take(m_rxBuffer, len, client);
}

void ScpiServer::closeUnserved(Clock::time_point now)
{
    for (size_t slot = 0; slot < kMaxClients; ++slot) {
        Client* client = m_clients[slot].get();
        if (client == nullptr) continue;
        // One long message (of any client) keeps the loop from sending meanwhile: the socket
        // gets one more chance before it counts as stalled.
        if (client->output.waiting() > 0 && now - client->output.lastProgress() >= kSendStall) client->output.drain();
        if (client->output.lost()) {
            std::fprintf(stderr, "[WARN]: replies to socket %d cannot be delivered; connection closed\n",
                         client->fd.get());
        } else if (client->output.waiting() > 0 && now - client->output.lastProgress() >= kSendStall) {
            std::fprintf(stderr,
                         "[WARN]: socket %d took none of its %zu waiting reply bytes for %lld s; connection closed\n",
                         client->fd.get(), client->output.waiting(), static_cast<long long>(kSendStall.count()));
        } else {
            continue;
        }
        disconnect(slot);
    }
}

void ScpiServer::disconnect(size_t slot)
{
    int port = 0;
    const std::string address = peerText(m_clients[slot]->fd.get(), &port);
    std::printf("Host disconnected , ip %s , port %d \n", address.c_str(), port);
    m_clients[slot].reset();
    m_acceptPaused = false;  // a descriptor is free again
}

void ScpiServer::closeAll()
{
    for (auto& client : m_clients) client.reset();
    m_listenFd.reset();
}

}  // namespace module_server
