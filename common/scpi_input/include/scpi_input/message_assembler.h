// One client's SCPI input, assembled on its own: bytes come in as they are read, complete
// messages (a newline outside quoted strings and definite-length blocks) go out one by one,
// so a half message of one client never mixes with another client's text. The unfinished
// text is bounded: past the bound, or at a block header that announces more than fits, it is
// dropped. A dropped message (by the bound, or by drop()) is skipped to its end, block-aware,
// so its tail never runs as a message of its own.
#pragma once

#include <cstddef>
#include <string>

#include "scpi/scpi.h"
#include "scpi_input/message_skip.h"

namespace kavri::scpi_input {

// What became of the bytes given to MessageAssembler::take.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    // A complete message, its newline included; the bytes are valid only during the call.
    virtual void onMessage(const char* data, size_t len) = 0;
    // The unfinished message outgrew the bound and was dropped.
    virtual void onOverflow() = 0;
};

class MessageAssembler {
public:
    // `bound`: the longest message kept, its newline included, in bytes.
    explicit MessageAssembler(size_t bound);

    void take(const char* data, size_t len, MessageSink& sink);
    // Drops the unfinished message and skips the rest of it as it arrives; false when there
    // was none.
    bool drop();
    // Forgets the unfinished text (and any skipping).
    void clear();

    size_t pendingSize() const { return m_pending.size(); }
    bool skipping() const { return m_skip.active(); }
    // Nothing unfinished: the next byte starts a message.
    bool idle() const { return m_pending.empty() && !m_skip.active(); }
    // Text of a message waits for its rest (a skipped message does not count).
    bool unfinished() const { return !m_pending.empty() && !m_skip.active(); }

private:
    void overflow(MessageSink& sink);

    size_t m_bound;
    std::string m_pending;
    MessageSkip m_skip;          // the rest of a dropped message
    scpi_message_scan_t m_scan;  // covers m_pending
};

}  // namespace kavri::scpi_input
