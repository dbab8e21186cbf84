// Each client's text is assembled on its own: only complete messages (a newline outside
// quoted strings and definite-length blocks) go on to the shared parser, so a half message
// of one client never mixes with another client's text.
//
// The bytes of a read are worked through one message at a time, so the server can give every
// client one message per turn. A client's unfinished message is bounded: once it cannot fit,
// or a block header announces more than fits, it is dropped and the rest of it is skipped as
// the parser would read it (quoted strings and definite-length blocks honoured), so none of
// its bytes ever runs as a command.
#pragma once

#include <cstddef>
#include <memory>

#include "scpi/scpi.h"
#include "scpi_input/message_skip.h"
#include "scpi_input/read_cursor.h"

namespace module_server {

// What became of the bytes worked through by ClientInput::take and ClientInput::next.
class ClientInputSink {
public:
    virtual ~ClientInputSink() = default;
    // A piece of a complete message; `last` marks the piece that ends with its newline. The
    // pieces of one message come one after the other, with nothing in between.
    virtual void onMessagePiece(const char* data, size_t len, bool last) = 0;
    // The whole message "@CarridgeReturn": the client's unfinished text is gone.
    virtual void onParserReset() = 0;
    // The client's message could not fit the bound and was dropped; the rest of it is skipped.
    virtual void onOverflow() = 0;
};

class ClientInput {
public:
    // `bound`: the longest message kept, its newline included, in bytes.
    explicit ClientInput(size_t bound);
    ~ClientInput();
    ClientInput(const ClientInput&) = delete;
    ClientInput& operator=(const ClientInput&) = delete;

    // Works through the bytes of one read until one thing happens for the sink (a message,
    // the parser reset or an overflow): true then, and the rest of the bytes is kept for
    // next(). False when the bytes ran out first; they are kept as the unfinished message.
    // Bytes of an earlier read must have been worked through.
    bool take(const char* data, size_t len, ClientInputSink& sink);
    // The same for the bytes kept from the last read.
    bool next(ClientInputSink& sink);
    // Bytes of the last read that are not worked through yet.
    bool hasUnread() const { return m_read.hasUnread(); }

    // Forgets the unfinished text, any skipping and any bytes not worked through.
    void clear();

    size_t pendingSize() const;
    // Memory held for the unfinished message and the unread bytes.
    size_t heldBytes() const;
    bool skipping() const { return m_skip.active(); }

private:
    class PendingText;

    // Works through data until one thing happens for the sink (true) or data ends (false);
    // `used` gets the count of bytes worked through.
    bool work(const char* data, size_t len, size_t& used, ClientInputSink& sink);
    void deliver(const char* data, size_t len, ClientInputSink& sink);
    // `ended`: the dropped message ended with the bytes worked through, so nothing is skipped.
    void overflow(bool ended, ClientInputSink& sink);

    size_t m_bound;
    std::unique_ptr<PendingText> m_pending;
    kavri::scpi_input::ReadCursor m_read;   // the rest of the last read, kept for next()
    kavri::scpi_input::MessageSkip m_skip;  // the rest of a dropped message
    scpi_message_scan_t m_scan;             // covers the pending text
};

// True when a message (trailing blanks and line end aside) is the parser reset text.
bool is_parser_reset_message(const char* data, size_t len);

constexpr char kParserResetText[] = "@CarridgeReturn";
constexpr size_t kParserResetLength = sizeof kParserResetText - 1;

}  // namespace module_server
