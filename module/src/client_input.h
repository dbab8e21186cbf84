// Each client's text is assembled on its own: only complete messages (a newline outside
// quoted strings and definite-length blocks) go on to the shared parser, so a half message
// of one client never mixes with another client's text. A client's unfinished text is
// bounded; past the bound it is dropped and the rest of that message is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace module_server {

// Finds the end of a message in text that arrives in pieces, for skipping a message whose
// start was dropped. Follows the same rules as SCPI_MessageLength.
class MessageEndFinder {
public:
    // Index of the newline that ends the message in data[0, len), or len when the message
    // goes on past these bytes.
    size_t find(const char* data, size_t len);
    void reset() { *this = MessageEndFinder(); }

private:
    enum class State : uint8_t { Text, Quoted, Hash, BlockLength, BlockData, OpenBlock };
    State m_state = State::Text;
    char m_quote = 0;
    unsigned m_digitsLeft = 0;
    uint64_t m_remaining = 0;
};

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
    explicit ClientInput(size_t bound) : m_bound(bound) {}

    void take(const char* data, size_t len, ClientInputSink& sink);
    // Forgets the unfinished text (and any skipping).
    void clear();

    size_t pendingSize() const { return m_pending.size(); }
    bool skipping() const { return m_skipping; }

private:
    size_t m_bound;
    std::string m_pending;
    bool m_skipping = false;
    MessageEndFinder m_skip;
};

// True when a message (trailing blanks and line end aside) is the parser reset text.
bool is_parser_reset_message(const char* data, size_t len);

constexpr char kParserResetText[] = "@CarridgeReturn";
constexpr size_t kParserResetLength = sizeof kParserResetText - 1;

}  // namespace module_server
