// Random pieces of input from three clients of one SCPI front end, with pauses that run the
// watchdog out and clients that leave and come back: every client gets exactly one reply per
// message of its own stream, on its own socket, whatever the cuts and whatever the others send
// in between. A message dropped by the watchdog or by a block header that announces too much
// is answered at the drop and never again. Input: records of one byte followed by their piece:
// below 0xF0 a piece of (byte / 3 + 1) bytes for client (byte % 3); 0xF0..0xF7 a pause;
// 0xF8..0xFF client (byte % 3) leaves and a new one takes its place.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "instrument_sdk/ScpiFrontEnd.h"
#include "instrument_sdk/ScpiParser.h"
#include "posix/unique_fd.h"
#include "scpi/scpi.h"
#include "scpi_reply/scpi_reply.h"

namespace {

using OrvakElec::Kavri::ScpiFrontEnd;

// Replies without "#" and without blocks, so the reply splitter counts them plainly.
const scpi_command_t kCommands[] = {
    {"*IDN?", SCPI_CoreIdnQ, -1},
    {":SYSTem:VERSion?", SCPI_SystemVersionQ, -1},
    {":STATus:OPERation:ENABle", SCPI_StatusOperationEnable, -1},
    {":STATus:OPERation:ENABle?", SCPI_StatusOperationEnableQ, -1},
    {":STATus:PRESet", SCPI_StatusPreset, -1},
    SCPI_CMD_LIST_END,
};

// The longest message the front end takes, its newline included.
constexpr size_t kBound = SCPI_INPUT_BUFFER_LENGTH - 1;

struct Client {
    kavri::UniqueFd server;
    kavri::UniqueFd peer;
    scpi_message_scan_t scan;  // where this client's messages end
    size_t messageBytes = 0;   // of the message under way
    bool dropped = false;      // the message under way was answered at its drop
    kavri::scpi_reply::ReplySplitter replies;
    size_t expected = 0;
    size_t answered = 0;
};

void open(Client& client)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
    client.server.reset(ends[0]);
    client.peer.reset(ends[1]);
    SCPI_MessageScanInit(&client.scan);
    client.messageBytes = 0;
    client.dropped = false;
    client.replies.reset();
    client.expected = 0;
    client.answered = 0;
}

void drain(ScpiFrontEnd& frontEnd, Client& client)
{
    char buffer[8192];
    while (true) {
        frontEnd.drainOutput(client.server.get());
        pollfd watch{client.peer.get(), POLLIN, 0};
        if (::poll(&watch, 1, 0) <= 0) return;
        const ssize_t n = ::read(client.peer.get(), buffer, sizeof buffer);
        if (n <= 0) return;
        const char* data = buffer;
        size_t left = static_cast<size_t>(n);
        while (left > 0) {
            const size_t end = client.replies.feed(data, left);
            if (end == 0) break;
            ++client.answered;
            data += end;
            left -= end;
        }
    }
}

// One reply is due at each message end, or at once for a block header that announces more
// than fits (and then not at its end).
void expectReplies(Client& client, const char* data, size_t len)
{
    while (len > 0) {
        const size_t stop = SCPI_MessageScanToBlock(&client.scan, data, len);
        const size_t taken = stop == 0 ? len : stop;
        const uint64_t blockLeft = SCPI_MessageScanBlockLeft(&client.scan);
        client.messageBytes += taken;
        if (stop != 0 && blockLeft == 0) {
            if (!client.dropped) ++client.expected;
            client.dropped = false;
            client.messageBytes = 0;
        } else if (stop != 0 && !client.dropped && client.messageBytes < kBound &&
                   blockLeft >= kBound - client.messageBytes) {
            client.dropped = true;
            ++client.expected;
        }
        data += taken;
        len -= taken;
    }
}

// The watchdog drops every message under way that was not dropped yet.
void expectPause(Client& client)
{
    if (client.messageBytes == 0 || client.dropped) return;
    client.dropped = true;
    ++client.expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ScpiFrontEnd frontEnd(kCommands, {"Maker", "Model", "Serial", "1.0"});
    std::array<Client, 3> clients;
    for (Client& client : clients) open(client);
    size_t at = 0;
    while (at < size) {
        const uint8_t record = data[at++];
        Client& client = clients[record % clients.size()];
        if (record >= 0xF8) {
            frontEnd.connectionGone(client.server.get());
            open(client);
        } else if (record >= 0xF0) {
            for (Client& each : clients) expectPause(each);
            frontEnd.expire(std::chrono::steady_clock::now() + frontEnd.watchdogPeriod() +
                            std::chrono::milliseconds(1));
        } else {
            const size_t length = std::min<size_t>(record / clients.size() + 1, size - at);
            const char* piece = reinterpret_cast<const char*>(data + at);
            at += length;
            expectReplies(client, piece, length);
            frontEnd.feed(client.server.get(), piece, length);
            // The rest of the read in the client's later turns, before it is read again.
            while (frontEnd.messageWaiting(client.server.get())) frontEnd.next(client.server.get());
        }
        for (Client& each : clients) drain(frontEnd, each);
        for (const Client& each : clients)
            if (each.answered != each.expected) std::abort();
    }
    for (Client& client : clients) frontEnd.connectionGone(client.server.get());
    if (frontEnd.nextDeadline().has_value()) std::abort();  // nothing of the clients is left
    return 0;
}
