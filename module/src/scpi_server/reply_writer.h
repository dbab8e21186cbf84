// Reply output of the SCPI server: the parser's write, error and flush callbacks land here and
// go through the reply assembler (grammar and 2048-byte pieces: scpi_reply/scpi_reply.h); this
// class hands the pieces to the output queue of the client whose message is running, corked
// from the first piece of a reply to its last when it has more than one, and logs each reply
// once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "output_queue/output_queue.h"
#include "scpi/scpi.h"
#include "scpi_reply/scpi_reply.h"

namespace module_server {

using kavri::OutputQueue;

class ReplyWriter final : private kavri::scpi_reply::ReplySink {
public:
    ReplyWriter() = default;
    ReplyWriter(const ReplyWriter&) = delete;
    ReplyWriter& operator=(const ReplyWriter&) = delete;

    // The reply writer of a parser context (set as its user context), or null.
    static ReplyWriter* of(scpi_t* context);

    // Where replies go: the output of the client whose message runs; null while there is none
    // (start-up: the reply is dropped).
    void setOutput(OutputQueue* output) { m_output = output; }
    // Whether replies close with "+OK".
    void setAddingOk(bool on) { m_assembler.setAddingOk(on); }

    // The parser's write callback.
    size_t write(scpi_t* context, const char* data, size_t len);
    // The parser's error callback: writes `-ERR <code>, "<text>"` into the reply.
    void writeError(int_fast16_t code);
    // The parser's flush callback: closes the reply and sends it.
    void flush();
    // Forgets whatever the reply holds (nothing more is sent).
    void clear();

private:
    void piece(const char* data, size_t len, bool closing) override;
    void setCork(bool on);
    void resetReply();

    kavri::scpi_reply::ReplyAssembler m_assembler{*this};
    OutputQueue* m_output = nullptr;
    bool m_corked = false;     // TCP_CORK is set on the reply's socket
    std::string m_logHead;     // the reply's first piece, for its log line
    size_t m_replyLength = 0;  // bytes of the reply handed over so far
};

// The interface record given to SCPI_Init: SCPI_Error, SCPI_Write, SCPI_Control, SCPI_Flush,
// SCPI_Reset, all working on the ReplyWriter set as the context's user context.
scpi_interface_t* scpi_interface_record();

}  // namespace module_server
