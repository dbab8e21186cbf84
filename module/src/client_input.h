// Each client's text is assembled on its own: only complete messages (a newline outside
// quoted strings and definite-length blocks) go on to the shared parser, so a half message
// of one client never mixes with another client's text. A client's unfinished text is
// bounded; past the bound it is dropped and the rest of that message is skipped.
#pragma once

#include <cstddef>
#include <string>

#include "scpi/scpi.h"

namespace module_server {

// What became of the bytes given to ClientInput::take.
class ClientInputSink {
public:
    virtual ~ClientInputSink() = default;
    // A complete message, its newline included.
    virtual void onMessage(const char* data, size_t len) = 0;
    // The whole message "@CarridgeReturn": the client's unfinished text is gone.
    virtual void onParserReset() = 0;
    // The client's unfinished message outgrew the bound and was dropped.
    virtual void onOverflow() = 0;
};

class ClientInput {
public:
    // `bound`: the longest unfinished message kept, in bytes.
    explicit ClientInput(size_t bound);

    void take(const char* data, size_t len, ClientInputSink& sink);
    // Forgets the unfinished text (and any skipping).
    void clear();

    size_t pendingSize() const { return m_pending.size(); }
    bool skipping() const { return m_skipping; }

private:
    size_t m_bound;
    std::string m_pending;
    bool m_skipping = false;
    scpi_message_scan_t m_scan;  // covers m_pending, or the skipped part of a dropped message
};

// True when a message (trailing blanks and line end aside) is the parser reset text.
bool is_parser_reset_message(const char* data, size_t len);

constexpr char kParserResetText[] = "@CarridgeReturn";
constexpr size_t kParserResetLength = sizeof kParserResetText - 1;

}  // namespace module_server
