#include <algorithm>
#include <cstdio>
#include <cstring>

#include "scpi_reply/scpi_reply.h"

namespace kavri::scpi_reply {

size_t ReplyAssembler::write(const char* data, size_t len, size_t blockBytesToCome)
{
    if (data == nullptr || len == 0) return 0;
    // The parser's own line end is dropped (the reply gets its closing text), but block bytes
    // that happen to be "\r\n" are data.
    if (len == 2 && data[0] == '\r' && data[1] == '\n' && blockBytesToCome == 0) return 2;
    if (data[0] == '#' && blockBytesToCome > 0) m_blockActive = true;
    // Once a block has started its bytes and what follows them go out as written.
    if (!m_blockActive && m_replyHasText && data[0] != ',' && m_lastByte != ',') append(";", 1);
    append(data, len);
    return len;
}

void ReplyAssembler::writeError(int16_t code, const char* text)
{
    char line[100];
    const int n = std::snprintf(line, sizeof line, "-ERR %d, \"%s\"", code, text == nullptr ? "" : text);
    write(line, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof line) - 1)));
    m_hadErrorLine = true;
}

void ReplyAssembler::close()
{
    if (!m_blockActive && m_fill > 0 && m_buffer[m_fill - 1] == ';') --m_fill;
    if (!m_hadErrorLine && m_addingOk) {
        // After a block that ended exactly at a piece boundary nothing is left to separate.
        if (m_fill > 0)
            append(";+OK", 4);
        else
            append("+OK", 3);
    }
    append("\r\n", 2);
    handOver(true);
    resetReply();
}

void ReplyAssembler::clear()
{
    resetReply();
}

void ReplyAssembler::resetReply()
{
    m_fill = 0;
    m_replyHasText = false;
    m_lastByte = 0;
    m_hadErrorLine = false;
    m_blockActive = false;
}

// A full buffer leaves before more bytes go in; in block mode as soon as it is full, so a
// block streams through the buffer without waiting for the rest of the reply.
void ReplyAssembler::append(const char* data, size_t len)
{
    m_replyHasText = true;
    m_lastByte = data[len - 1];
    while (len > 0) {
        if (m_fill == kPieceSize) handOver(false);
        const size_t n = std::min(kPieceSize - m_fill, len);
        std::memcpy(m_buffer + m_fill, data, n);
        m_fill += n;
        data += n;
        len -= n;
        if (m_blockActive && m_fill == kPieceSize) handOver(false);
    }
}

void ReplyAssembler::handOver(bool closing)
{
    const size_t len = m_fill;
    m_fill = 0;
    m_sink.piece(m_buffer, len, closing);
}

}  // namespace kavri::scpi_reply
