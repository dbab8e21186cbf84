/*
 * A byte-at-a-time state machine finds separators that lie outside quoted strings and blocks. It
 * keeps its state in the scanner between calls, so input split into chunks resumes where it
 * stopped. findUnquoted runs a fresh scanner over one complete range. trimCommandEnd uses the
 * scanner's report of the last significant byte to drop trailing blanks while keeping those inside
 * strings and blocks.
 */
#include "lexer.h"

#include <algorithm>

namespace scpi {

size_t LexScanner::scan(const char* data, size_t from, size_t to, int stop, size_t* significant, bool* blockHeaderEnded)
{
    size_t i = from;
    while (i < to) {
        const char c = data[i];
        // Judged before the state changes, so a closing quote or a blank inside a string counts as
        // significant.
        if (significant != nullptr && (m_state == State::Quoted || m_state == State::OpenBlock || !isBlank(c))) {
            *significant = i + 1;
        }
        switch (m_state) {
        case State::Text:
            // kNoStop, -1, never equals an unsigned byte value.
            if (static_cast<unsigned char>(c) == stop) return i;
            if (c == '"' || c == '\'') {
                m_quote = c;
                m_state = State::Quoted;
            } else if (c == '#') {
                m_state = State::Hash;
            }
            ++i;
            break;
        case State::Quoted:
            // A doubled quote closes and reopens the string, which needs no special case.
            if (c == m_quote) m_state = State::Text;
            ++i;
            break;
        case State::Hash:
            if (c >= '1' && c <= '9') {
                // "#215" announces 2 length digits and then 15 data bytes; "#10" has length 0 and
                // returns to Text.
                m_digitsLeft = static_cast<uint8_t>(c - '0');
                m_remaining = 0;
                m_state = State::BlockLength;
                ++i;
            } else if (c == '0') {
                m_state = State::OpenBlock;
                ++i;
            } else {
                m_state = State::Text;  // "#H1F" and the like: look at this byte again
            }
            break;
        case State::BlockLength:
            if (c >= '0' && c <= '9') {
                m_remaining = m_remaining * 10 + static_cast<uint64_t>(c - '0');
                ++i;
                if (--m_digitsLeft == 0) {
                    m_state = m_remaining ? State::BlockData : State::Text;
                    if (blockHeaderEnded != nullptr && m_state == State::BlockData) {
                        *blockHeaderEnded = true;
                        return i;
                    }
                }
            } else {
                m_state = State::Text;  // not a block header after all
            }
            break;
        case State::BlockData: {
            // Data bytes are skipped whole, so newlines, quotes and ";" inside a block are never
            // seen; what this range lacks stays in m_remaining for the next call.
            const uint64_t take = std::min<uint64_t>(m_remaining, to - i);
            i += static_cast<size_t>(take);
            if (significant != nullptr) *significant = i;
            m_remaining -= take;
            if (m_remaining == 0) m_state = State::Text;
            break;
        }
        case State::OpenBlock:
            // An indefinite block runs to the end of the message.
            if (c == '\n') {
                m_state = State::Text;
                // With another stop the newline is passed and scanning goes on in Text.
                if (stop == '\n') return i;
            }
            ++i;
            break;
        }
    }
    return to;
}

const char* findUnquoted(const char* p, const char* end, char stop)
{
    LexScanner scanner;
    return p + scanner.scan(p, 0, static_cast<size_t>(end - p), static_cast<unsigned char>(stop));
}

const char* trimCommandEnd(const char* p, const char* end)
{
    // Only a string or block can hold the blanks at the end; without one, trim plainly.
    if (end > p && !isBlank(end[-1]) && end[-1] != '\n') return end;
    bool plain = true;
    for (const char* q = p; q < end && plain; ++q) plain = *q != '"' && *q != '\'' && *q != '#';
    if (plain) return trimBlanksBack(p, end);
    LexScanner scanner;
    // significant stays 0 when every byte is a blank outside strings, so the result is then p.
    size_t significant = 0;
    scanner.scan(p, 0, static_cast<size_t>(end - p), LexScanner::kNoStop, &significant);
    return p + significant;
}

}  // namespace scpi
