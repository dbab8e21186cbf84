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
    m_read.clear();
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

bool MessageAssembler::take(const char* data, size_t len, MessageSink& sink)
{
    return m_read.take(data, len,
                       [&](const char* bytes, size_t n, size_t& used) { return work(bytes, n, used, sink); });
}

bool MessageAssembler::next(MessageSink& sink)
{
    return m_read.next([&](const char* bytes, size_t n, size_t& used) { return work(bytes, n, used, sink); });
}

bool MessageAssembler::work(const char* data, size_t len, size_t& used, MessageSink& sink)
{
    // Every byte is scanned once: the scan state always covers the pending text.
    used = 0;
    while (used < len) {
        const char* at = data + used;
        const size_t left = len - used;
        if (m_skip.active()) {
            used += m_skip.take(at, left);
            continue;
        }
        const size_t stop = SCPI_MessageScanToBlock(&m_scan, at, left);
        const size_t length = stop == 0 ? left : stop;
        const uint64_t blockLeft = SCPI_MessageScanBlockLeft(&m_scan);
        const bool ended = stop != 0 && blockLeft == 0;
        used += length;
        if (ended && m_pending.empty()) {
            sink.onMessage(at, length);
            return true;
        }
        m_pending.append(at, length);
        if (ended) {
            // Handed over before the sink runs: the pending text is free for the next message.
            std::string message;
            message.swap(m_pending);
            sink.onMessage(message.data(), message.size());
            return true;
        }
        if (stop != 0 && m_pending.size() < m_bound && blockLeft >= m_bound - m_pending.size()) {
            // A block header that announces more than fits is refused before its bytes come.
            overflow(sink);
            return true;
        }
        // The message can no longer fit the parser's input buffer: skip to its end.
        if (m_pending.size() >= m_bound) {
            overflow(sink);
            return true;
        }
    }
    return false;
}

}  // namespace kavri::scpi_input
