// The TCP side of module_scpi_server: one thread, a select loop over the listening socket
// and at most 16 clients. Each client's text is assembled on its own and complete messages
// run through the one shared parser; the reply goes to the client whose message it was.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "client_input.h"
#include "reply_writer.h"
#include "scpi/scpi.h"
#include "stop_signal.h"

namespace module_server {

class ScpiServer {
public:
    static constexpr size_t kMaxClients = 16;
    static constexpr size_t kReadSize = 2048;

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
    void acceptClient();
    void readClient(Client& client);
    void disconnect(Client& client);
    void closeAll();

    scpi_t& m_context;
    ReplyWriter& m_writer;
    int m_listenFd = -1;
    bool m_acceptPaused = false;  // out of descriptors: the listener rests a moment
    std::array<std::unique_ptr<Client>, kMaxClients> m_clients;
    char m_rxBuffer[kReadSize + 1];
};

}  // namespace module_server
