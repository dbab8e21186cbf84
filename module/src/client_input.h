// Each client's text is assembled on its own (scpi_input/message_assembler.h): only complete
// messages go on to the shared parser, and the whole message "@CarridgeReturn" resets the
// client instead of reaching the parser.
#pragma once

#include <cstddef>

#include "scpi_input/message_assembler.h"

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
    explicit ClientInput(size_t bound) : m_assembler(bound) {}

    void take(const char* data, size_t len, ClientInputSink& sink);
    // Forgets the unfinished text (and any skipping).
    void clear() { m_assembler.clear(); }

    size_t pendingSize() const { return m_assembler.pendingSize(); }
    bool skipping() const { return m_assembler.skipping(); }

private:
    kavri::scpi_input::MessageAssembler m_assembler;
};

// True when a message (trailing blanks and line end aside) is the parser reset text.
bool is_parser_reset_message(const char* data, size_t len);

constexpr char kParserResetText[] = "@CarridgeReturn";
constexpr size_t kParserResetLength = sizeof kParserResetText - 1;

}  // namespace module_server
