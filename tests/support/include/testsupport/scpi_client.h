// A SCPI test client on loopback: sends text and reads one reply at a time, framed as the
// reply grammar says (scpi_reply/scpi_reply.h: a "\r\n" among the bytes of a definite-length
// block does not end the reply). Every read has a time-out and never hangs.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "posix/unique_fd.h"
#include "scpi_reply/scpi_reply.h"

namespace kavri::testsupport {

class ScpiClient {
public:
    ScpiClient() = default;
    ScpiClient(const ScpiClient&) = delete;
    ScpiClient& operator=(const ScpiClient&) = delete;

    // Later connections leave from this loopback address (a client bound to 127.k.0.9 plays
    // a LAN peer); empty: the system's choice.
    void setSourceAddress(std::string address) { m_source = std::move(address); }

    // Connects to a loopback IPv4 address ("localhost" is 127.0.0.1); other addresses are refused.
    bool connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void close();
    bool connected() const { return m_fd.valid(); }

    // The receive buffer of the next connection (SO_RCVBUF, set before connecting so the peer
    // sees a small window), for a client that reads slowly; 0 keeps the system's default.
    void setReceiveBuffer(int bytes) { m_receiveBuffer = bytes; }

    // Sends the text as given (add the "\n" yourself).
    bool send(const std::string& text);

    // Reads one reply; `reply` gets it without its closing "\r\n". False on time-out, when the
    // peer closed first or on an error (see errorText(); partial text stays buffered).
    bool readReply(std::string& reply, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Reads at most maxBytes of what arrives, waiting up to the time-out for the first byte,
    // and keeps them for readReply. False on time-out, when the peer closed or on an error.
    bool readSome(size_t maxBytes, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Reads exactly `count` bytes, taken as they come (binary answers without a reply end).
    // False on time-out, when the peer closed first or on an error.
    bool readBytes(size_t count, std::string& bytes, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // send + readReply.
    bool query(const std::string& text, std::string& reply,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // True when the peer closes the connection within the time-out (bytes that arrive meanwhile
    // are kept in the buffer).
    bool waitForClose(std::chrono::milliseconds timeout);

    // Received bytes that are not part of a returned reply.
    const std::string& buffered() const { return m_replies.pending(); }
    const std::string& errorText() const { return m_error; }

private:
    // Reads what is there (at most maxBytes), waiting at most until the deadline. 1 data,
    // 0 closed, -1 error/time-out.
    int receiveSome(std::chrono::steady_clock::time_point deadline, size_t maxBytes = 65536);

    UniqueFd m_fd;
    std::string m_source;
    int m_receiveBuffer = 0;
    kavri::scpi_reply::ReplyBuffer m_replies;
    std::string m_error;
};

// True when a TCP connection to host:port is accepted now (for readiness polling).
bool acceptsConnections(const std::string& host, uint16_t port);

}  // namespace kavri::testsupport
