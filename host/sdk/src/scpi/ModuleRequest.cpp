// The module request client: one message, one reply, one connection. Every wait has a
// deadline kept with poll (a receive time-out option can read back as 0 under emulation),
// every byte of the message is sent (updates are megabytes) and the reply is read until it
// is complete, so neither a slow module nor a split reply loses text.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include "ModuleReplyReader.h"
#include "Scpi_Kavrix.h"
#include "net_text/net_text.h"
#include "posix/full_io.h"
#include "posix/unique_fd.h"
#include "sim_env/sim_env.h"
#include "sim_env/test_seam.h"

using OrvakElec::Kavri::ModuleReplyReader;
using Clock = std::chrono::steady_clock;

namespace {

std::chrono::milliseconds connectTimeout()
{
    return kavri::testSeamMs("MODULE_CONNECT", std::chrono::seconds(5));
}

std::chrono::milliseconds receiveTimeout()
{
    return kavri::testSeamMs("MODULE_RECEIVE", std::chrono::seconds(10));
}

// The request client's own answers when the module did not answer; no module reply reads so.
constexpr const char* kFailures[] = {"-ERR Unable to create socket",
                                     Scpi_Kavrix::kUnableToConnect,
                                     "-ERR Connection timeout",
                                     "-ERR Unable to send message",
                                     "-ERR Receive timeout",
                                     "-ERR Error while receiving server's msg",
                                     "-ERR Empty reply"};

std::string failure(const char* logText, const char* reply)
{
    kavri::syslogMirror(LOG_INFO, "%s", logText);
    return reply;
}

// Waits for the events until the deadline: 1 ready, 0 deadline passed, -1 poll failed.
int waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return 0;
        pollfd watch{fd, events, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
        if (ready > 0) return 1;
        if (ready < 0 && errno != EINTR) return -1;
    }
}

// Sends every byte; a peer that takes nothing for a whole receive time-out fails the send.
bool sendAll(int fd, const char* data, size_t length)
{
    size_t sent = 0;
    while (sent < length) {
        const ssize_t n = ::send(fd, data + sent, length - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitFor(fd, POLLOUT, Clock::now() + receiveTimeout()) == 1) continue;
        }
        return false;
    }
    return true;
}

// Receives until the reply is complete, the module closes, or the deadline ends an unfinished
// reply: empty then, else the failure's reply (logged). Kept out of SendSCPIKavriX: with both in
// one function the 32-bit ARM compiler with the undefined-behaviour checks does not finish.
std::string receiveReply(int fd, ModuleReplyReader& reply)
{
    const Clock::time_point deadline = Clock::now() + receiveTimeout();
    std::vector<char> chunk(ModuleReplyReader::kMaxReply);
    while (!reply.complete()) {
        const ssize_t n = ::recv(fd, chunk.data(), reply.room(), 0);
        if (n > 0) {
            reply.append(chunk.data(), static_cast<size_t>(n));
            continue;
        }
        if (n == 0) break;  // the module closed: what came is the reply
        if (errno == EINTR) continue;
        const int ready = (errno == EAGAIN || errno == EWOULDBLOCK) ? waitFor(fd, POLLIN, deadline) : -1;
        if (ready == 0) {
            if (!reply.empty()) break;  // the deadline ends an unfinished reply
            return failure("Receive timeout occurred\n", "-ERR Receive timeout");
        }
        if (ready < 0)
            return failure("Error while receiving server's msg\n", "-ERR Error while receiving server's msg");
    }
    return {};
}

}  // namespace

std::string Scpi_Kavrix::SendSCPIKavriX(const char* buffer, int length, std::string ipaddress, int port)
{
    uint32_t hostOrder = 0;
    if (!kavri::net_text::parseDottedQuad(ipaddress, hostOrder) || port < 1 || port > 65535)
        return failure("Unable to connect\n", "-ERR Unable to connect");
    std::string why;
    if (!kavri::destinationAllowed(htonl(hostOrder), &why)) {
        kavri::syslogMirror(LOG_INFO, "Unable to connect to %s: %s", ipaddress.c_str(), why.c_str());
        return "-ERR Unable to connect";
    }
    if (buffer == nullptr || length < 0) return failure("Unable to send message\n", "-ERR Unable to send message");

    kavri::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket) return "-ERR Unable to create socket";

    sockaddr_in module{};
    module.sin_family = AF_INET;
    module.sin_port = htons(static_cast<uint16_t>(port));
    module.sin_addr.s_addr = htonl(hostOrder);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&module), sizeof module) != 0) {
        if (errno != EINPROGRESS) return failure("Unable to connect\n", "-ERR Unable to connect");
        if (waitFor(socket.get(), POLLOUT, Clock::now() + connectTimeout()) != 1)
            return failure("Connection timeout\n", "-ERR Connection timeout");
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return failure("Unable to connect (timeout or error)\n", "-ERR Unable to connect");
    }

    if (!sendAll(socket.get(), buffer, static_cast<size_t>(length)))
        return failure("Unable to send message\n", "-ERR Unable to send message");

    ModuleReplyReader reply;
    if (std::string failed = receiveReply(socket.get(), reply); !failed.empty()) return failed;
    // A module that closes without a word has neither answered nor taken the message.
    if (reply.empty()) return failure("Empty reply\n", "-ERR Empty reply");
    return reply.text();
}

bool Scpi_Kavrix::isRequestFailure(const std::string& reply)
{
    return std::any_of(std::begin(kFailures), std::end(kFailures), [&](const char* text) { return reply == text; });
}

bool Scpi_Kavrix::checkKavriReply(std::string reply)
{
    if (!reply.empty() && reply.find("-ERR") == std::string::npos) return true;
    kavri::syslogMirror(LOG_INFO, "%s: %s", __func__, reply.c_str());
    return false;
}

void Scpi_Kavrix::sendSCPICommandtoKavriX(const char* buffer, int valread, int new_socket)
{
    if (buffer == nullptr || valread < 0) return;
    const std::string text(buffer, static_cast<size_t>(valread));
    kavri::syslogMirror(LOG_INFO, "%s", text.c_str());
    int channel = m_channelNo;
    kavri::syslogMirror(LOG_INFO, "channel %d printing", channel);
    if (channel == 0) channel = 1;
    if (!validChannel(channel)) return;
    kavri::syslogMirror(LOG_INFO, "[Kavri Service X]: sending command %d %s", channel, text.c_str());
    const std::string reply = SendSCPIKavriX(buffer, valread, moduleAddress(channel), modulePort(channel));
    kavri::syslogMirror(LOG_INFO, "[Kavri Service X]: send Scpi end.\n");
    const size_t end = reply.find('\0');
    kavri::writeFully(new_socket, reply.data(), end == std::string::npos ? reply.size() : end);
}

long get_file_size(const char* filename)
{
    if (filename == nullptr) return -1;
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(filename, "rb"), &std::fclose);
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return -1;
    return std::ftell(file.get());
}
