#include "client_input.h"

#include <cstring>

#include "scpi/scpi.h"

namespace module_server {

bool is_parser_reset_message(const char* data, size_t len)
{
    while (len > 0 && static_cast<unsigned char>(data[len - 1]) <= ' ') --len;
    return len == kParserResetLength && std::memcmp(data, kParserResetText, len) == 0;
}

namespace {

void deliver(const char* message, size_t len, ClientInputSink& sink)
{
    if (is_parser_reset_message(message, len))
        sink.onParserReset();
    else
        sink.onMessage(message, len);
}

}  // namespace

ClientInput::ClientInput(size_t bound) : m_bound(bound)
{
    SCPI_MessageScanInit(&m_scan);
}

void ClientInput::clear()
{
    m_pending.clear();
    m_skipping = false;
    SCPI_MessageScanInit(&m_scan);
}

void ClientInput::take(const char* data, size_t len, ClientInputSink& sink)
{
    // Every byte is scanned once: the scan state always covers the pending text.
    while (len > 0) {
        const size_t length = SCPI_MessageScan(&m_scan, data, len);
        if (length == 0) {
            if (!m_skipping) m_pending.append(data, len);
            break;
        }
        if (m_skipping) {
            m_skipping = false;  // the dropped message ends here
        } else if (m_pending.empty()) {
            deliver(data, length, sink);
        } else {
            m_pending.append(data, length);
            deliver(m_pending.data(), m_pending.size(), sink);
            m_pending.clear();
        }
        data += length;
        len -= length;
    }
    if (!m_skipping && m_pending.size() >= m_bound) {
        // The message can no longer fit the parser's input buffer: skip to its end. The scan
        // already covers the dropped bytes.
        m_pending.clear();
        m_pending.shrink_to_fit();
        m_skipping = true;
        sink.onOverflow();
    }
}

}  // namespace module_server
