#include "scpi_input/message_assembler.h"

#include <cstdint>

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

bool MessageAssembler::drop()
{
    if (!unfinished()) return false;
    // The scan already covers the dropped bytes, so the skip finds where the message ends.
    m_pending.clear();
    m_pending.shrink_to_fit();
    m_skip.start(m_scan);
    SCPI_MessageScanInit(&m_scan);
    return true;
}

void MessageAssembler::overflow(MessageSink& sink)
{
    drop();
    sink.onOverflow();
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
        const size_t stop = SCPI_MessageScanToBlock(&m_scan, data, len);
        const size_t length = stop == 0 ? len : stop;
        const uint64_t blockLeft = SCPI_MessageScanBlockLeft(&m_scan);
        const bool ended = stop != 0 && blockLeft == 0;
        if (ended && m_pending.empty()) {
            sink.onMessage(data, length);
        } else {
            m_pending.append(data, length);
            if (ended) {
                sink.onMessage(m_pending.data(), m_pending.size());
                m_pending.clear();
            } else if (stop != 0 && m_pending.size() < m_bound && blockLeft >= m_bound - m_pending.size()) {
                // A block header that announces more than fits is refused before its bytes come.
                overflow(sink);
            }
        }
        data += length;
        len -= length;
    }
    // The message can no longer fit the parser's input buffer: skip to its end.
    if (unfinished() && m_pending.size() >= m_bound) overflow(sink);
}

}  // namespace kavri::scpi_input
