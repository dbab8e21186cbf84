// One client's SCPI input, assembled on its own: bytes come in as they are read, complete
// messages (a newline outside quoted strings and definite-length blocks) go out one by one,
// so a half message of one client never mixes with another client's text. The bytes of a
// read are worked through one message at a time (take, then next), so a server can give each
// client one message per turn. The unfinished
// text is bounded: past the bound, or at a block header that announces more than fits, it is
// dropped. A dropped message (by the bound, or by drop()) is skipped to its end, block-aware,
// so its tail never runs as a message of its own.
#pragma once

#include <cstddef>
#include <string>

#include "scpi/scpi.h"
#include "scpi_input/message_skip.h"
#include "scpi_input/read_cursor.h"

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

    // Works through the bytes of one read until one thing happens for the sink (a message or
    // an overflow): true then, and the rest of the bytes is kept for next(). False when the
    // bytes ran out first. Bytes of an earlier read must have been worked through.
    bool take(const char* data, size_t len, MessageSink& sink);
    // The same for the bytes kept from the last read.
    bool next(MessageSink& sink);
    // Bytes of the last read that are not worked through yet.
    bool hasUnread() const { return m_read.hasUnread(); }
    // Drops the unfinished message and skips the rest of it as it arrives; false when there
    // was none.
    bool drop();
    // Forgets the unfinished text, any skipping and any bytes not worked through.
    void clear();

    size_t pendingSize() const { return m_pending.size(); }
    bool skipping() const { return m_skip.active(); }
    // Nothing unfinished and nothing kept: the next byte read starts a message.
    bool idle() const { return m_pending.empty() && !m_skip.active() && !hasUnread(); }
    // Text of a message waits for its rest (a skipped message does not count).
    bool unfinished() const { return !m_pending.empty() && !m_skip.active(); }

private:
    // Works through data until one thing happens for the sink (true) or data ends (false);
    // `used` gets the count of bytes worked through.
    bool work(const char* data, size_t len, size_t& used, MessageSink& sink);
    void overflow(MessageSink& sink);

    size_t m_bound;
    std::string m_pending;
    ReadCursor m_read;           // the rest of the last read, kept for next()
    MessageSkip m_skip;          // the rest of a dropped message
    scpi_message_scan_t m_scan;  // covers m_pending
};

}  // namespace kavri::scpi_input
