// Random pieces of input from three clients of one SCPI front end: every client gets exactly
// one reply per complete message of its own stream, on its own socket, whatever the cuts and
// whatever the others send in between. Input: records of one byte (client and piece length)
// followed by the piece.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ScpiFrontEnd.h"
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

struct Client {
    kavri::UniqueFd server;
    kavri::UniqueFd peer;
    scpi_message_scan_t scan;  // where this client's messages end
    kavri::scpi_reply::ReplySplitter replies;
    size_t messages = 0;
    size_t answered = 0;
};

void drain(Client& client)
{
    char buffer[8192];
    while (true) {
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

void countMessages(Client& client, const char* data, size_t len)
{
    while (len > 0) {
        const size_t end = SCPI_MessageScan(&client.scan, data, len);
        if (end == 0) return;
        ++client.messages;
        data += end;
        len -= end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ScpiFrontEnd frontEnd(kCommands, {"Maker", "Model", "Serial", "1.0"});
    std::array<Client, 3> clients;
    for (Client& client : clients) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
        client.server.reset(ends[0]);
        client.peer.reset(ends[1]);
        SCPI_MessageScanInit(&client.scan);
    }
    size_t at = 0;
    while (at < size) {
        const uint8_t record = data[at++];
        Client& client = clients[record % clients.size()];
        const size_t length = std::min<size_t>(record / clients.size() + 1, size - at);
        const char* piece = reinterpret_cast<const char*>(data + at);
        at += length;
        countMessages(client, piece, length);
        frontEnd.feed(client.server.get(), piece, length);
        for (Client& each : clients) drain(each);
        for (const Client& each : clients)
            if (each.answered != each.messages) std::abort();
    }
    for (Client& client : clients) frontEnd.connectionGone(client.server.get());
    return 0;
}
