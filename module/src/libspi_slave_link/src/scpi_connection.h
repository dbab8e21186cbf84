// The TCP client's connection to the module's SCPI server: the connect attempts at start, the
// reconnection with back-off, whole sends, and replies read to their end by the system's reply
// grammar. Every wait can be cut short through a Wake.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "posix/unique_fd.h"
#include "spi_slave_link/spi_slave_mng.h"

namespace spi_slave_link {

// A pipe the waits of the TCP client also watch: another thread signals it when the client
// should look at its stop flag or at the master's progress.
class Wake final {
public:
    Wake();
    bool valid() const { return m_readEnd.valid(); }
    void signal();
    int fd() const { return m_readEnd.get(); }
    void drain();

private:
    kavri::UniqueFd m_readEnd;
    kavri::UniqueFd m_writeEnd;
};

// Sends all bytes (MSG_NOSIGNAL): 0, or -1 after a log line.
int send_message(int sock, const uint8_t* message, size_t length);
// One receive: the byte count, 0 when the peer closed, -1 on an error.
int recv_message(int sock, uint8_t* buffer, size_t size);

class ScpiConnection final {
public:
    // Answers true when a wait should end at once.
    using Interrupted = std::function<bool()>;

    ScpiConnection(const SpiSlaveSettings& settings, Wake& wake);
    ScpiConnection(const ScpiConnection&) = delete;
    ScpiConnection& operator=(const ScpiConnection&) = delete;

    // The attempts at start, connectRetryDelay apart; false when none succeeded.
    bool connectAtStart(const Interrupted& stop);

    // A connection for the next message: the one held while the server keeps it open,
    // otherwise a new one (after the back-off when the last reconnection failed).
    bool ready(const Interrupted& stop);

    // Sends all bytes; a failure closes the connection.
    bool send(const uint8_t* bytes, size_t length);

    enum class Reply {
        Complete,   // `length` bytes, its "\r\n" included
        TooLong,    // more than `capacity` bytes: read to its end, first `capacity` kept
        Failed,     // the server closed or the receive failed: connection closed
        Abandoned,  // `abandon` answered true: connection closed
    };
    Reply readReply(uint8_t* record, size_t capacity, size_t& length, const Interrupted& abandon);

    bool connected() const { return m_socket.valid(); }
    void close() { m_socket.reset(); }

private:
    bool connectOnce();
    // False when `stop` ended the wait.
    bool waitFor(std::chrono::milliseconds period, const Interrupted& stop);
    // The server has not closed the connection; stray bytes are dropped.
    bool alive();

    const SpiSlaveSettings& m_settings;
    Wake& m_wake;
    kavri::UniqueFd m_socket;
    std::chrono::milliseconds m_backoff{0};  // wait before the next reconnection
};

}  // namespace spi_slave_link
