// Reply output of the SCPI server: the parser's write, error and flush callbacks land here and
// go through the reply assembler (grammar and 2048-byte pieces: scpi_reply/scpi_reply.h); this
// class sends the pieces to the client whose message is running, corked from the first piece
// of a reply to its last, and drops the rest of a reply whose send failed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scpi/scpi.h"
#include "scpi_reply/scpi_reply.h"

namespace module_server {

class ReplyWriter final : private kavri::scpi_reply::ReplySink {
public:
    ReplyWriter() = default;
    ReplyWriter(const ReplyWriter&) = delete;
    ReplyWriter& operator=(const ReplyWriter&) = delete;

    // The reply writer of a parser context (set as its user context), or null.
    static ReplyWriter* of(scpi_t* context);

    // Where replies go: the client whose message runs; 0 or less while there is none (start-up).
    void setSocket(int fd) { m_socket = fd; }
    // Whether replies close with "+OK".
    void setAddingOk(bool on) { m_assembler.setAddingOk(on); }

    // Called when a send is interrupted by a signal; true ends the reply there.
    void setStopQuery(bool (*stopRequested)()) { m_stopRequested = stopRequested; }

    // The parser's write callback.
    size_t write(scpi_t* context, const char* data, size_t len);
    // The parser's error callback: writes `-ERR <code>, "<text>"` into the reply.
    void writeError(int_fast16_t code);
    // The parser's flush callback: closes the reply and sends it.
    void flush();
    // Forgets whatever the reply holds (nothing more is sent).
    void clear();
    // The socket a send failed on since the last call (the peer left, or stopped reading
    // until the send timed out), or -1.
    int takeFailedSocket();

private:
    void piece(const char* data, size_t len, bool closing) override;
    bool sendAll(const char* data, size_t len);
    void resetSend();

    kavri::scpi_reply::ReplyAssembler m_assembler{*this};
    int m_socket = 0;
    bool m_sendFailed = false;  // the rest of this reply is dropped
    int m_failedSocket = -1;    // kept across replies until taken
    bool m_corked = false;      // TCP_CORK is set on the reply's socket
    bool (*m_stopRequested)() = nullptr;
};

// The interface record given to SCPI_Init: SCPI_Error, SCPI_Write, SCPI_Control, SCPI_Flush,
// SCPI_Reset, all working on the ReplyWriter set as the context's user context.
scpi_interface_t* scpi_interface_record();

}  // namespace module_server
