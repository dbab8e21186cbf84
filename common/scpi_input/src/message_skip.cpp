/*
 * Skips a dropped message's remaining bytes using a copy of its scan state.
 */
#include "scpi_input/message_skip.h"

namespace kavri::scpi_input {

void MessageSkip::start(const scpi_message_scan_t& scan)
{
    m_scan = scan;
    m_active = true;
}

size_t MessageSkip::take(const char* data, size_t len)
{
    if (!m_active) return 0;
    const size_t length = SCPI_MessageScan(&m_scan, data, len);
    // Zero means no end within data, so every byte is skipped.
    if (length == 0) return len;
    m_active = false;
    return length;
}

}  // namespace kavri::scpi_input
