#include "eth_scpi_server/eth_scpi_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "eth_scpi_server/stop_flag.h"
#include "instrument_sdk/ScpiFrontEnd.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "posix/tcp_listener.h"
#include "posix/unique_fd.h"
#include "sim_env/sim_env.h"

namespace host_service {

namespace {

// The call a listener failed at, as perror names it.
const char* listenStepName(kavri::ListenStep step)
{
    switch (step) {
    case kavri::ListenStep::Socket:
        return "socket";
    case kavri::ListenStep::Option:
        return "setsockopt";
    case kavri::ListenStep::Listen:
        return "listen";
    default:
        return "bind";
    }
}

kavri::UniqueFd openListener(const std::string& address, uint16_t port)
{
    // Non-blocking, so one round accepts every waiting client.
    kavri::ListenStep failed = kavri::ListenStep::None;
    kavri::UniqueFd listener = kavri::openTcpListener(address, port, MAX_PENDING, failed);
    if (!listener) std::perror(listenStepName(failed));
    return listener;
}

// The port the socket is bound to (the one asked for, unless that was 0).
uint16_t boundPort(int fd, uint16_t asked)
{
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) return asked;
    return ntohs(local.sin_port);
}

class ClientSlots {
public:
    // The lowest free slot, or -1.
    int freeSlot() const
    {
        for (int slot = 0; slot < MAX_CLIENTS; ++slot)
            if (m_sockets[slot] <= 0) return slot;
        return -1;
    }
    int& operator[](int slot) { return m_sockets[static_cast<size_t>(slot)]; }
    const std::array<int, MAX_CLIENTS>& sockets() const { return m_sockets; }

private:
    std::array<int, MAX_CLIENTS> m_sockets{};
};

// Takes every client that waits in the listen queue; false when none waited. With every slot
// held, `reclaimClosed` frees the slots of clients that have already left before one is refused.
template <typename Reclaim>
bool acceptClient(int listener, ClientSlots& slots, Reclaim reclaimClosed)
{
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return errno == ECONNABORTED || errno == EINTR;  // gave up meanwhile: the next may wait
    if (fd >= FD_SETSIZE) {                                      // select could not watch it
        ::close(fd);
        return true;
    }
    int slot = slots.freeSlot();
    if (slot < 0 && reclaimClosed()) slot = slots.freeSlot();
    if (slot < 0) {
        ::close(fd);
        kavri::syslogMirror(LOG_WARNING, "Refused %d: max connections (%d) reached", fd, MAX_CLIENTS);
        return true;
    }
    slots[slot] = fd;
    // Each reply leaves as soon as it is written, also when a block held several messages and
    // the one before is not acknowledged yet.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    kavri::syslogMirror(LOG_INFO, "New client %d → slot %d", fd, slot);
    return true;
}

// The front end's parts the loop drives itself (replies that wait, the watchdog); null when
// the parser could not be set up.
OrvakElec::Kavri::ScpiFrontEnd* frontEndOf(Scpi_Kavrix& kavrix)
{
    return kavrix.p_scpi_parser != nullptr ? kavrix.p_scpi_parser->frontEnd() : nullptr;
}

timeval timeoutUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return timeval{0, 0};
    return timeval{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
}

}  // namespace

uint16_t scpiPortToServe(uint16_t stored)
{
    if (stored != 0) return stored;
    kavri::syslogMirror(LOG_WARNING, "No SCPI port in the settings: serving on port %u",
                        static_cast<unsigned>(kDefaultScpiPort));
    return kDefaultScpiPort;
}

std::string serverAddress()
{
    return kavri::simulationMode() ? kavri::hostAddress() : std::string();
}

bool eth_scpi_server(const EthScpiServerOptions& options, const StopFlag& stop)
{
    const kavri::UniqueFd listener = openListener(options.address, options.port);
    if (!listener) return false;
    const uint16_t port = boundPort(listener.get(), options.port);
    kavri::syslogMirror(LOG_INFO, "SCPI server listening on port %u", static_cast<unsigned>(port));

    ClientSlots slots;
    // The text of one read and a terminator, cleared after each read.
    auto buffer = std::make_unique<char[]>(MAX_SCPI_RESPONSE + 1);
    Scpi_Kavrix* kavrix = Scpi_Kavrix::getInstance();
    if (kavrix == nullptr) {
        kavri::syslogMirror(LOG_ERR, "Failed to aquire KavriX object");
        return false;
    }
    signal_scpi_ready(port);

    OrvakElec::Kavri::ScpiFrontEnd* frontEnd = frontEndOf(*kavrix);
    const auto disconnect = [&](int slot) {
        const int fd = slots[slot];
        kavrix->connection_abort(fd);
        ::close(fd);
        slots[slot] = 0;
    };
    // A client whose end was read.
    const auto clientLeft = [&](int slot) {
        kavri::syslogMirror(LOG_INFO, "Client %d disconnected (slot %d)", slots[slot], slot);
        disconnect(slot);
    };
    // Clients that closed and left nothing to read, run or answer: the next round would free their
    // slots, so a client that comes meanwhile takes one of them instead of being refused.
    const auto reclaimClosed = [&] {
        bool freed = false;
        for (int slot = 0; slot < MAX_CLIENTS; ++slot) {
            const int fd = slots[slot];
            if (fd <= 0 || (frontEnd != nullptr && (frontEnd->outputWaiting(fd) || frontEnd->messageWaiting(fd))))
                continue;
            char byte = 0;
            if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0) continue;
            clientLeft(slot);
            freed = true;
        }
        return freed;
    };
    // Each client's one message of a turn: the bytes of a read, or the next message kept from
    // an earlier read. True when the client was served (read or ran a message).
    const auto serveTurn = [&](int slot, bool readable) {
        const int fd = slots[slot];
        bool served = false;
        if (readable) {
            const ssize_t n = ::read(fd, buffer.get(), MAX_SCPI_RESPONSE);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) return false;
                clientLeft(slot);
                return false;
            }
            buffer[static_cast<size_t>(n)] = '\0';
            kavrix->setCallerSocket(fd, 1);
            kavrix->sendScpiToNewParser(buffer.get(), static_cast<int>(n));
            std::memset(buffer.get(), 0, MAX_SCPI_RESPONSE + 1);
            served = true;
        } else {
            served = kavrix->serveNextMessage(fd) != 0;
        }
        if (options.afterExternalSetting && kavrix->isExternalCommand()) options.afterExternalSetting(fd);
        return served;
    };
    int nextTurn = 0;  // the slot after the client served last
    while (!stop.requested()) {
        fd_set readSet;
        fd_set writeSet;
        FD_ZERO(&readSet);
        FD_ZERO(&writeSet);
        FD_SET(listener.get(), &readSet);
        FD_SET(stop.fd(), &readSet);
        int highest = std::max(listener.get(), stop.fd());
        bool turnWaiting = false;
        for (int fd : slots.sockets()) {
            if (fd <= 0) continue;
            highest = std::max(highest, fd);
            // A client's input waits while its replies do: one that does not read holds up only
            // itself. One that holds a message not run yet is not read either: its input waits
            // in the system until its turn.
            if (frontEnd != nullptr && frontEnd->outputWaiting(fd)) {
                FD_SET(fd, &writeSet);
            } else if (frontEnd != nullptr && frontEnd->messageWaiting(fd)) {
                turnWaiting = true;
            } else {
                FD_SET(fd, &readSet);
            }
        }
        const auto deadline = frontEnd != nullptr ? frontEnd->nextDeadline() : std::nullopt;
        timeval timeout{};
        if (deadline && !turnWaiting) timeout = timeoutUntil(*deadline);
        if (::select(highest + 1, &readSet, &writeSet, nullptr, deadline || turnWaiting ? &timeout : nullptr) < 0) {
            if (errno == EINTR) continue;
            std::perror("select");
            break;
        }
        if (FD_ISSET(stop.fd(), &readSet)) break;
        // One turn each, round robin from the client after the one served last.
        int servedLast = -1;
        for (int k = 0; k < MAX_CLIENTS; ++k) {
            const int slot = (nextTurn + k) % MAX_CLIENTS;
            const int fd = slots[slot];
            if (fd <= 0) continue;
            if (FD_ISSET(fd, &writeSet)) frontEnd->drainOutput(fd);
            const bool readable = FD_ISSET(fd, &readSet);
            const bool mayRun = frontEnd != nullptr && !frontEnd->outputWaiting(fd) && frontEnd->messageWaiting(fd);
            if ((readable || mayRun) && serveTurn(slot, readable)) servedLast = slot;
        }
        if (servedLast >= 0) nextTurn = (servedLast + 1) % MAX_CLIENTS;
        if (frontEnd != nullptr) {
            const auto now = std::chrono::steady_clock::now();
            frontEnd->expire(now);
            for (int slot = 0; slot < MAX_CLIENTS; ++slot) {
                const int fd = slots[slot];
                if (fd <= 0) continue;
                const std::string why = frontEnd->unservable(fd, now);
                if (why.empty()) continue;
                kavri::syslogMirror(LOG_WARNING, "Client %d disconnected (slot %d): %s", fd, slot, why.c_str());
                disconnect(slot);
            }
        }
        // After the reads, so the slots of clients that left are free again.
        if (FD_ISSET(listener.get(), &readSet))
            while (acceptClient(listener.get(), slots, reclaimClosed)) {}
    }
    for (int fd : slots.sockets()) {
        if (fd <= 0) continue;
        kavrix->connection_abort(fd);
        ::close(fd);
    }
    return true;
}

}  // namespace host_service
