/*
 * Runs the SCPI TCP server on the calling thread. It binds a listener, writes the readiness file,
 * then selects over the listener, the stop descriptor and up to 16 clients until the stop
 * descriptor is readable or select fails. Each block read from a client is terminated with a NUL
 * and handed to the Scpi_Kavrix front end, with that client marked as caller. A client whose read
 * returns zero or an error is reported through connection_abort and its slot freed. On stop, every
 * open client is aborted and closed, and the listener closes with its UniqueFd.
 */
#include "scpi_tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Scpi_Kavrix.h"
#include "posix/atomic_file.h"
#include "posix/files.h"
#include "posix/unique_fd.h"
#include "sim_env/sim_env.h"

namespace sdk_test_host {

namespace {

// Backlog given to listen for connections not yet accepted.
constexpr int MAX_PENDING = 16;
// Client slots; a slot holding 0 counts as free.
constexpr size_t MAX_CLIENTS = 16;
// Largest block read at once; the buffer is one byte longer for the terminating NUL.
constexpr size_t MAX_SCPI_RESPONSE = 4096;
// A client that stops reading its replies holds the one server thread at most this long.
constexpr int kSendTimeoutSeconds = 10;

// Writes the port and a newline, e.g. "5025\n" for 5025, to scpi-ready; on failure it only logs,
// and the server keeps running.
void signal_scpi_ready(int port)
{
    // builtinPath may give an empty folder, which is treated below as a failure to write the file.
    const std::string folder = kavri::builtinPath("/run/kavri");
    kavri::makeDirectories(folder);
    const std::string text = std::to_string(port) + "\n";
    // Replaced whole, so a reader never sees a partial port.
    if (folder.empty() || !kavri::replaceFile(folder + "/scpi-ready", text.data(), text.size()).ok()) {
        kavri::syslogMirror(LOG_ERR, "Failed to create SCPI ready file");
        return;
    }
    kavri::syslogMirror(LOG_INFO, "SCPI readiness signaled on port %d", port);
}

}  // namespace

bool eth_scpi_server(const std::string& address, uint16_t port, int stopFd)
{
    // SOCK_CLOEXEC keeps the listener out of programs started by exec.
    kavri::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) {
        std::perror("socket");
        return false;
    }
    const int on = 1;
    // SO_REUSEADDR lets a restart bind the port while old connections are still in TIME_WAIT.
    setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    // inet_pton returns 1 only for a valid dotted IPv4 address; both this and a bind failure go to
    // the one perror.
    if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
        ::bind(listener.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("bind");
        return false;
    }
    ::listen(listener.get(), MAX_PENDING);
    kavri::syslogMirror(LOG_INFO, "SCPI server listening on port %u", static_cast<unsigned>(port));

    std::array<int, MAX_CLIENTS> client_sockets{};
    auto buffer = std::make_unique<char[]>(MAX_SCPI_RESPONSE + 1);
    Scpi_Kavrix* kavrix = Scpi_Kavrix::getInstance();
    // Written only after listen, so whoever finds the file can connect at once.
    signal_scpi_ready(port);

    while (true) {
        fd_set readSet;
        FD_ZERO(&readSet);
        FD_SET(listener.get(), &readSet);
        FD_SET(stopFd, &readSet);
        int highest = std::max(listener.get(), stopFd);
        for (int fd : client_sockets) {
            if (fd <= 0) continue;
            FD_SET(fd, &readSet);
            highest = std::max(highest, fd);
        }
        // No timeout: select blocks until a descriptor is readable; EINTR from a signal just
        // rebuilds the set and waits again.
        if (::select(highest + 1, &readSet, nullptr, nullptr, nullptr) < 0) {
            if (errno == EINTR) continue;
            std::perror("select");
            break;
        }
        // The stop is checked before accepting or reading, so nothing more is served once it is
        // requested.
        if (FD_ISSET(stopFd, &readSet)) break;
        if (FD_ISSET(listener.get(), &readSet)) {
            const int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
            // A descriptor at or above FD_SETSIZE cannot go in an fd_set and is closed at once; a
            // failed accept (negative) is ignored.
            if (fd >= FD_SETSIZE) {
                ::close(fd);
            } else if (fd >= 0) {
                // Takes the first free slot; a 17th concurrent client is refused and closed.
                size_t slot = 0;
                while (slot < MAX_CLIENTS && client_sockets[slot] > 0) ++slot;
                if (slot == MAX_CLIENTS) {
                    ::close(fd);
                    kavri::syslogMirror(LOG_WARNING, "Refused %d: max connections (%d) reached", fd,
                                        static_cast<int>(MAX_CLIENTS));
                } else {
                    const timeval sendTimeout{kSendTimeoutSeconds, 0};
                    // The time limit is set on each accepted socket, so it applies to every reply
                    // written to that client.
                    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
                    client_sockets[slot] = fd;
                    kavri::syslogMirror(LOG_INFO, "New client %d → slot %zu", fd, slot);
                }
            }
        }
        for (size_t slot = 0; slot < MAX_CLIENTS; ++slot) {
            const int fd = client_sockets[slot];
            if (fd <= 0 || !FD_ISSET(fd, &readSet)) continue;
            const ssize_t n = ::read(fd, buffer.get(), MAX_SCPI_RESPONSE);
            // Zero is an orderly close and a negative count an error; both drop the client, and
            // the front end hears of it before the descriptor is closed and its number can be
            // reused.
            if (n <= 0) {
                kavri::syslogMirror(LOG_INFO, "Client %d disconnected (slot %zu)", fd, slot);
                kavrix->connection_abort(fd);
                ::close(fd);
                client_sockets[slot] = 0;
                continue;
            }
            buffer[static_cast<size_t>(n)] = '\0';
            // Marks this client as the caller before its block is parsed.
            kavrix->setCallerSocket(fd, 1);
            kavrix->sendScpiToNewParser(buffer.get(), static_cast<int>(n));
            // The host service queues the remote-control key code here.
            if (kavrix->isExternalCommand()) kavri::syslogMirror(LOG_INFO, "external setting from socket %d", fd);
            // The whole buffer, terminator included, is cleared after each block.
            std::memset(buffer.get(), 0, MAX_SCPI_RESPONSE + 1);
        }
    }
    for (int fd : client_sockets) {
        if (fd <= 0) continue;
        kavrix->connection_abort(fd);
        ::close(fd);
    }
    // Also returned when the loop ends because select failed.
    return true;
}

}  // namespace sdk_test_host
