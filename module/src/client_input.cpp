#include "client_input.h"

#include <algorithm>
#include <cstring>

#include "scpi/scpi.h"

namespace module_server {

size_t MessageEndFinder::find(const char* data, size_t len) {
    size_t i = 0;
    while (i < len) {
        const char c = data[i];
        switch (m_state) {
            case State::Text:
                if (c == '\n') {
                    reset();
                    return i;
                }
                if (c == '"' || c == '\'') {
                    m_quote = c;
                    m_state = State::Quoted;
                } else if (c == '#') {
                    m_state = State::Hash;
                }
                ++i;
                break;
            case State::Quoted:
                if (c == m_quote) m_state = State::Text;
                ++i;
                break;
            case State::Hash:
                if (c >= '1' && c <= '9') {
                    m_digitsLeft = static_cast<unsigned>(c - '0');
                    m_remaining = 0;
                    m_state = State::BlockLength;
                    ++i;
                } else if (c == '0') {
                    m_state = State::OpenBlock;
                    ++i;
                } else {
                    m_state = State::Text;  // not a block: look at this byte again as text
                }
                break;
            case State::BlockLength:
                if (c >= '0' && c <= '9') {
                    m_remaining = m_remaining * 10 + static_cast<uint64_t>(c - '0');
                    ++i;
                    if (--m_digitsLeft == 0) m_state = m_remaining > 0 ? State::BlockData : State::Text;
                } else {
                    m_state = State::Text;
                }
                break;
            case State::BlockData: {
                const uint64_t take = std::min<uint64_t>(m_remaining, len - i);
                i += static_cast<size_t>(take);
                m_remaining -= take;
                if (m_remaining == 0) m_state = State::Text;
                break;
            }
            case State::OpenBlock:
                if (c == '\n') {
                    reset();
                    return i;
                }
                ++i;
                break;
        }
    }
    return len;
}

bool is_parser_reset_message(const char* data, size_t len) {
    while (len > 0 && static_cast<unsigned char>(data[len - 1]) <= ' ') --len;
    return len == kParserResetLength && std::memcmp(data, kParserResetText, len) == 0;
}

void ClientInput::clear() {
    m_pending.clear();
    m_skipping = false;
    m_skip.reset();
}

void ClientInput::take(const char* data, size_t len, ClientInputSink& sink) {
    if (m_skipping) {
        const size_t end = m_skip.find(data, len);
        if (end == len) return;
        m_skipping = false;
        data += end + 1;
        len -= end + 1;
    }
    // Only a newline can complete a message, so text without one needs no new scan.
    const bool mayComplete = std::memchr(data, '\n', len) != nullptr;
    m_pending.append(data, len);
    size_t start = 0;
    while (mayComplete && start < m_pending.size()) {
        const size_t n = SCPI_MessageLength(m_pending.data() + start, m_pending.size() - start);
        if (n == 0) break;
        const char* message = m_pending.data() + start;
        start += n;
        if (is_parser_reset_message(message, n))
            sink.onParserReset();
        else
            sink.onMessage(message, n);
    }
    m_pending.erase(0, start);
    if (m_pending.size() >= m_bound) {
        // The message can no longer fit the parser's input buffer: skip to its end.
        m_skip.reset();
        m_skip.find(m_pending.data(), m_pending.size());
        m_pending.clear();
        m_pending.shrink_to_fit();
        m_skipping = true;
        sink.onOverflow();
    }
}

}  // namespace module_server
