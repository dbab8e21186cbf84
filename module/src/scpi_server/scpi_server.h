// The TCP side of module_scpi_server: one thread, a select loop over the listening socket
// and at most 16 clients. Each client's text is assembled on its own and complete messages
// run through the one shared parser; the reply goes to the client whose message it was.
//
// Fairness: each round of the loop gives every client with a complete message one message
// (starting after the client served last), and a client's next message waits until the
// replies to its earlier ones have left; replies go out through each client's own output
// queue without blocking, so a client that reads slowly or not at all holds up only itself.
// A client whose replies make no progress for kSendStall, or cannot be delivered, is closed.
#pragma once

#include <netinet/in.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "client_input.h"
#include "output_queue/output_queue.h"
#include "posix/unique_fd.h"
#include "reply_writer.h"
#include "scpi/scpi.h"
#include "stop_signal.h"

namespace module_server {

class ScpiServer {
public:
    static constexpr size_t kMaxClients = 16;
    static constexpr size_t kReadSize = 2048;
    // A client whose waiting replies the socket takes nothing of for this long is closed.
    static constexpr std::chrono::seconds kSendStall{10};

    // `context` must have `writer` as its user context.
    ScpiServer(scpi_t& context, ReplyWriter& writer);
    ~ScpiServer();
    ScpiServer(const ScpiServer&) = delete;
    ScpiServer& operator=(const ScpiServer&) = delete;

    // Creates, binds and listens; false after a perror message. `address` is an IPv4 text,
    // or empty for all local addresses.
    bool listen(const std::string& address, uint16_t port);

    // Serves until a stop is requested; then closes every socket.
    void run(const StopSignal& stop);

private:
    struct Client;
    using Clock = OutputQueue::Clock;

    // Waits for sockets; false when the wait failed.
    bool wait(const StopSignal& stop, fd_set& readSet, fd_set& writeSet);
    void acceptClient();
    // One turn for every client (Fairness above).
    void serveRound(const fd_set& readSet, const fd_set& writeSet);
    // Reads from the client and works through the bytes for its turn; true when a message ran.
    bool readClient(size_t slot);
    void closeUnserved(Clock::time_point now);
    void disconnect(size_t slot);
    void closeAll();

    scpi_t& m_context;
    ReplyWriter& m_writer;
    kavri::UniqueFd m_listenFd;
    bool m_acceptPaused = false;  // out of descriptors: the listener rests a moment
    Clock::time_point m_acceptResume;
    std::array<std::unique_ptr<Client>, kMaxClients> m_clients;
    size_t m_nextTurn = 0;  // the slot whose turn comes first in the next round
    char m_rxBuffer[kReadSize + 1];
};

}  // namespace module_server
