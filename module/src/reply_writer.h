// Reply assembly of the SCPI server: the parser's write, error and flush callbacks land here.
// Results of one message are joined by ";" and closed with "+OK" (unless an error was
// written, or "+OK" is switched off) and "\r\n". Replies are assembled in a 2048-byte buffer;
// longer replies (blocks and long texts alike) leave in 2048-byte pieces, and the closing
// text is always sent whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scpi/scpi.h"

namespace module_server {

// The reply state hung on the parser context.
typedef struct user_context {
    int socket;               // where the reply goes: the client whose message is running
    int had_error_line;       // an error text was written into the current reply
    int binary_block_active;  // the current reply carries a definite-length block
    int adding_ok;            // close replies with "+OK"
} userContext_t;

class ReplyWriter {
public:
    static constexpr size_t kBufferSize = 2048;

    ReplyWriter();
    ReplyWriter(const ReplyWriter&) = delete;
    ReplyWriter& operator=(const ReplyWriter&) = delete;

    // The reply writer of a parser context (set as its user context), or null.
    static ReplyWriter* of(scpi_t* context);

    userContext_t& state() { return m_state; }

    // Called when a send is interrupted by a signal; true ends the reply there.
    void setStopQuery(bool (*stopRequested)()) { m_stopRequested = stopRequested; }

    // The parser's write callback: takes the bytes (separating results with ";").
    size_t write(scpi_t* context, const char* data, size_t len);
    // The parser's error callback: writes `-ERR <code>, "<text>"` into the reply.
    void writeError(int_fast16_t code);
    // The parser's flush callback: closes the reply and sends it.
    void flush();
    // Forgets whatever the reply holds (nothing is sent).
    void clear();
    // The socket a send failed on since the last call (the peer left, or stopped reading
    // until the send timed out), or -1.
    int takeFailedSocket();

private:
    // Copies into the buffer; a full buffer is sent before more bytes go in, and in block
    // mode as soon as it is full.
    void append(const char* data, size_t len);
    // Sends the buffer as one piece; `closing` marks the last piece of a reply (corked).
    void sendBuffer(bool closing);
    bool sendAll(const char* data, size_t len);
    void resetReply();

    userContext_t m_state{};
    char m_buffer[kBufferSize];
    size_t m_fill = 0;
    bool m_replyHasText = false;  // bytes were written into this reply (sent or buffered)
    char m_lastByte = 0;          // last byte written into this reply
    bool m_sendFailed = false;    // the rest of this reply is dropped
    int m_failedSocket = -1;      // kept across replies until taken
    bool m_corked = false;        // TCP_CORK is set on the reply's socket
    bool (*m_stopRequested)() = nullptr;
};

// The interface record given to SCPI_Init: SCPI_Error, SCPI_Write, SCPI_Control, SCPI_Flush,
// SCPI_Reset, all working on the ReplyWriter set as the context's user context.
scpi_interface_t* scpi_interface_record();

}  // namespace module_server
