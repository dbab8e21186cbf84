// The module request: one message, one reply, one connection. Every wait has a deadline kept
// with poll (a receive time-out option can read back as 0 under emulation), every byte of the
// message is sent (updates are megabytes) and the reply is read until it is complete, so
// neither a slow module nor a split reply loses text.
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
#include <vector>

#include "instrument_sdk/ModuleLink.h"
#include "instrument_sdk/ModuleReplyReader.h"
#include "net_text/net_text.h"
#include "posix/full_io.h"
#include "posix/socket_io.h"
#include "posix/unique_fd.h"
#include "sim_env/sim_env.h"
#include "sim_env/test_seam.h"

namespace OrvakElec::Kavri {

namespace {

using Clock = std::chrono::steady_clock;

// The most one receive takes.
constexpr size_t kReceiveChunk = 16 * 1024;

std::chrono::milliseconds connectTimeout()
{
    return kavri::testSeamMs("MODULE_CONNECT", std::chrono::seconds(5));
}

std::chrono::milliseconds receiveTimeout()
{
    return kavri::testSeamMs("MODULE_RECEIVE", std::chrono::seconds(10));
}

// Logs the failure's line and gives its kind.
LinkFailure logged(const char* logText, LinkFailure why)
{
    kavri::syslogMirror(LOG_INFO, "%s", logText);
    return why;
}

ModuleReply failure(const char* logText, LinkFailure why)
{
    return ModuleReply::failed(logged(logText, why));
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

// Connects and sends what the socket takes of the message at once (`sent` bytes). On loopback
// the connection is mostly made by the time connect returns, so the message leaves with no
// wait; a connection still being made is waited for (the connect time-out), and a failure it
// ends with counts as a connect failure, as when the wait comes first.
LinkFailure connectAndStartSending(int fd, const sockaddr_in& module, std::string_view message, size_t& sent)
{
    sent = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&module), sizeof module) == 0) return LinkFailure::None;
    if (errno != EINPROGRESS) return logged("Unable to connect\n", LinkFailure::Connect);
    const ssize_t n = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    if (n >= 0) {
        sent = static_cast<size_t>(n);
        return LinkFailure::None;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return logged("Unable to connect (timeout or error)\n", LinkFailure::Connect);
    if (waitFor(fd, POLLOUT, Clock::now() + connectTimeout()) != 1)
        return logged("Connection timeout\n", LinkFailure::ConnectTimeout);
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
        return logged("Unable to connect (timeout or error)\n", LinkFailure::Connect);
    return LinkFailure::None;
}

// Receives until the reply is complete: None then, else the failure (logged). A reply that
// the deadline or the module's close cuts is a failure, as is one past the bound; a module
// that closes without a word leaves the reply empty (None). Each receive waits for the module
// first: the reply is seldom there the moment the message has left. Kept out of request():
// with both in one function the 32-bit ARM compiler with the undefined-behaviour checks does
// not finish.
LinkFailure receiveReply(int fd, ModuleReplyReader& reply)
{
    const Clock::time_point deadline = Clock::now() + receiveTimeout();
    // Off the stack: the reply may be long.
    std::vector<char> chunk(kReceiveChunk);
    while (!reply.finished()) {
        const int ready = waitFor(fd, POLLIN, deadline);
        if (ready == 0) {
            if (!reply.empty()) return logged("Reply cut: no line end within the receive time\n", LinkFailure::Receive);
            kavri::syslogMirror(LOG_INFO, "Receive timeout occurred\n");
            return LinkFailure::ReceiveTimeout;
        }
        const ssize_t n = ready > 0 ? ::recv(fd, chunk.data(), std::min(chunk.size(), reply.room()), 0) : -1;
        if (n > 0) {
            reply.append(chunk.data(), static_cast<size_t>(n));
            continue;
        }
        if (n == 0) {
            if (reply.empty()) return LinkFailure::None;  // the caller tells the empty reply
            return logged("Reply cut: the module closed before its line end\n", LinkFailure::Receive);
        }
        if (ready > 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        kavri::syslogMirror(LOG_INFO, "Error while receiving server's msg\n");
        return LinkFailure::Receive;
    }
    if (reply.overflowed()) {
        kavri::syslogMirror(LOG_INFO, "Reply refused: longer than %zu bytes\n", ModuleReplyReader::kMaxReply);
        return LinkFailure::ReplyTooLong;
    }
    return LinkFailure::None;
}

}  // namespace

const char* linkFailureText(LinkFailure failure)
{
    switch (failure) {
    case LinkFailure::None:
        return "";
    case LinkFailure::CreateSocket:
        return "-ERR Unable to create socket";
    case LinkFailure::Connect:
        return "-ERR Unable to connect";
    case LinkFailure::ConnectTimeout:
        return "-ERR Connection timeout";
    case LinkFailure::Send:
        return "-ERR Unable to send message";
    case LinkFailure::ReceiveTimeout:
        return "-ERR Receive timeout";
    case LinkFailure::Receive:
        return "-ERR Error while receiving server's msg";
    case LinkFailure::EmptyReply:
        return "-ERR Empty reply";
    case LinkFailure::TaskNotStarted:
        return "-ERR Unable to start task";
    case LinkFailure::ReplyTooLong:
        return "-ERR -223, \"Too much data\"";
    case LinkFailure::NotLive:
        return "-ERR Module not answering";
    }
    return "-ERR Unable to connect";
}

ModuleLiveness livenessShownBy(LinkFailure failure)
{
    switch (failure) {
    case LinkFailure::None:
    case LinkFailure::ReplyTooLong:
        return ModuleLiveness::Answering;
    case LinkFailure::Connect:
    case LinkFailure::ConnectTimeout:
    case LinkFailure::Send:
    case LinkFailure::ReceiveTimeout:
    case LinkFailure::Receive:
        return ModuleLiveness::Gone;
    case LinkFailure::EmptyReply:
    case LinkFailure::NotLive:
    case LinkFailure::CreateSocket:
    case LinkFailure::TaskNotStarted:
        return ModuleLiveness::Unknown;
    }
    return ModuleLiveness::Unknown;
}

bool failureShowsModuleGone(LinkFailure failure)
{
    return livenessShownBy(failure) == ModuleLiveness::Gone;
}

ModuleReply ModuleReply::answered(std::string text)
{
    ModuleReply reply;
    reply.m_text = std::move(text);
    return reply;
}

ModuleReply ModuleReply::failed(LinkFailure why)
{
    ModuleReply reply;
    reply.m_failure = why == LinkFailure::None ? LinkFailure::Connect : why;
    return reply;
}

bool ModuleReply::accepted() const
{
    // An empty reply is no answer at all.
    return !transportFailed() && !m_text.empty() && !results().hasError();
}

std::string ModuleReply::shown() const
{
    if (transportFailed()) return linkFailureText(m_failure);
    std::string text = m_text;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

ModuleLink::ModuleLink(int channel, std::string address, int port)
    : m_channel(channel), m_address(std::move(address)), m_port(port)
{
    m_reachable = kavri::net_text::parseDottedQuad(m_address, m_hostOrderAddress) && port >= 1 && port <= 65535;
}

ModuleReply ModuleLink::request(std::string_view message, kavri::UniqueFd* connection) const
{
    if (!m_reachable) return failure("Unable to connect\n", LinkFailure::Connect);
    std::string why;
    if (!kavri::destinationAllowed(htonl(m_hostOrderAddress), &why)) {
        kavri::syslogMirror(LOG_INFO, "Unable to connect to %s: %s", m_address.c_str(), why.c_str());
        return ModuleReply::failed(LinkFailure::Connect);
    }

    kavri::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket) return ModuleReply::failed(LinkFailure::CreateSocket);

    sockaddr_in module{};
    module.sin_family = AF_INET;
    module.sin_port = htons(static_cast<uint16_t>(m_port));
    module.sin_addr.s_addr = htonl(m_hostOrderAddress);
    size_t sent = 0;
    if (const LinkFailure failed = connectAndStartSending(socket.get(), module, message, sent);
        failed != LinkFailure::None)
        return ModuleReply::failed(failed);

    // A peer that takes nothing for a whole receive time-out fails the send.
    if (!kavri::sendAll(socket.get(), message.data() + sent, message.size() - sent, receiveTimeout()))
        return failure("Unable to send message\n", LinkFailure::Send);

    ModuleReplyReader reply;
    if (const LinkFailure failed = receiveReply(socket.get(), reply); failed != LinkFailure::None)
        return ModuleReply::failed(failed);
    // A module that closes without a word has neither answered nor taken the message.
    if (reply.empty()) return failure("Empty reply\n", LinkFailure::EmptyReply);
    if (connection != nullptr) *connection = std::move(socket);
    return ModuleReply::answered(reply.text());
}

}  // namespace OrvakElec::Kavri
