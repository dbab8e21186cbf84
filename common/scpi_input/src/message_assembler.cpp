#include "scpi_input/message_assembler.h"

namespace kavri::scpi_input {

MessageAssembler::MessageAssembler(size_t bound) : m_bound(bound)
{
    SCPI_MessageScanInit(&m_scan);
}

void MessageAssembler::clear()
{
    m_pending.clear();
    m_pending.shrink_to_fit();
    m_skip.stop();
    SCPI_MessageScanInit(&m_scan);
}

void MessageAssembler::take(const char* data, size_t len, MessageSink& sink)
{
    // Every byte is scanned once: the scan state always covers the pending text.
    while (len > 0) {
        if (m_skip.active()) {
            const size_t skipped = m_skip.take(data, len);
            data += skipped;
            len -= skipped;
            continue;
        }
        const size_t length = SCPI_MessageScan(&m_scan, data, len);
        if (length == 0) {
            m_pending.append(data, len);
            break;
        }
        if (m_pending.empty()) {
            sink.onMessage(data, length);
        } else {
            m_pending.append(data, length);
            sink.onMessage(m_pending.data(), m_pending.size());
            m_pending.clear();
        }
        data += length;
        len -= length;
    }
    if (!m_skip.active() && m_pending.size() >= m_bound) {
        // The message can no longer fit the parser's input buffer: skip to its end. The scan
        // already covers the dropped bytes.
        m_pending.clear();
        m_pending.shrink_to_fit();
        m_skip.start(m_scan);
        SCPI_MessageScanInit(&m_scan);
        sink.onOverflow();
    }
}

}  // namespace kavri::scpi_input
