/*
 * Finds where each reply ends in a byte stream: at a "\r\n" that is not inside a definite-length
 * block written as "#", one digit giving the count of length digits, those digits, then that many
 * bytes. ReplySplitter::feed walks bytes through a small state machine whose state survives
 * between calls, so a header or a block may be split across reads. completeReplyLength runs a
 * fresh splitter over one buffer. ReplyBuffer keeps the unread bytes and how many of them the
 * splitter has already seen, so that each byte is fed exactly once and the splitter's state always
 * matches that count.
 */
#include <algorithm>

#include "scpi_reply/scpi_reply.h"

namespace kavri::scpi_reply {
namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

// The result counts from the start of this call's data to just past the ending "\n", so
// "#15ab\r\n" then "c;+OK\r\nnext" give 0 and then 7; 0 means no reply ended yet.
size_t ReplySplitter::feed(const char* data, size_t len)
{
    size_t i = 0;
    while (i < len) {
        const char c = data[i];
        switch (m_state) {
        case State::BlockBytes: {
            // Block bytes are skipped in bulk, so "\r\n" or "#" inside them never ends a reply or
            // starts a header; a block longer than this read continues on the next call.
            const size_t skip = std::min(m_blockLeft, len - i);
            m_blockLeft -= skip;
            i += skip;
            if (m_blockLeft == 0) m_state = State::Text;
            continue;
        }
        case State::Hash:
            // Only a count of 1 to 9 starts a header; "#0" and "#H" fall through and are read as
            // text.
            if (c >= '1' && c <= '9') {
                m_digitsLeft = static_cast<size_t>(c - '0');
                m_blockLeft = 0;
                m_state = State::LengthDigits;
                ++i;
                continue;
            }
            break;  // not a block: the byte is text
        case State::LengthDigits:
            if (isDigit(c)) {
                // For "#15" the count 1 allows one digit, so the block length becomes 5.
                m_blockLeft = m_blockLeft * 10 + static_cast<size_t>(c - '0');
                ++i;
                // A zero length such as "#10" has no bytes to skip and returns straight to text.
                if (--m_digitsLeft == 0) m_state = m_blockLeft > 0 ? State::BlockBytes : State::Text;
                continue;
            }
            // "#3\r\n" thus ends at its own "\r\n", because the "\r" is read as text below.
            break;  // the header was text after all; its digits end nothing
        case State::CarriageReturn:
            if (c == '\n') {
                reset();
                return i + 1;
            }
            // A "\r" not followed by "\n" is re-read as text, so "\r\r\n" still ends at its second
            // "\r".
            break;
        case State::Text:
            break;
        }
        // Text, or a byte that ended a header or a "\r" that led nowhere: read it as text.
        m_state = c == '\r' ? State::CarriageReturn : c == '#' ? State::Hash : State::Text;
        ++i;
    }
    return 0;
}

size_t completeReplyLength(const char* data, size_t len)
{
    ReplySplitter splitter;
    return splitter.feed(data, len);
}

bool ReplyBuffer::next(std::string& reply)
{
    // Only the bytes after m_scanned are fed; the splitter's state already accounts for the
    // earlier ones.
    const size_t closing = m_splitter.feed(m_pending.data() + m_scanned, m_pending.size() - m_scanned);
    if (closing == 0) {
        // Every pending byte is now seen, so none of them is fed a second time.
        m_scanned = m_pending.size();
        return false;
    }
    // E.g. 5 bytes scanned earlier plus 7 in this call make a reply of 12 bytes.
    const size_t length = m_scanned + closing;
    // The two dropped bytes are the "\r\n", which the CarriageReturn state requires.
    reply.assign(m_pending, 0, length - 2);
    m_pending.erase(0, length);
    m_scanned = 0;
    return true;
}

void ReplyBuffer::clear()
{
    m_pending.clear();
    m_scanned = 0;
    // Without this reset, a block that was half read would swallow the start of new data.
    m_splitter.reset();
}

}  // namespace kavri::scpi_reply
