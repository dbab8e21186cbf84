// The rest of a dropped message, skipped as the parser would read it: a newline inside a
// quoted string or a definite-length block does not end the message, so none of its bytes
// can run as a command. Servers use it after they refuse a message that does not fit.
#pragma once

#include <cstddef>

#include "scpi/scpi.h"

namespace kavri::scpi_input {

class MessageSkip {
public:
    // Starts skipping the message whose bytes so far `scan` covers.
    void start(const scpi_message_scan_t& scan);
    // Takes bytes of the dropped message from data: the count that belongs to it (its newline
    // included). When that is less than len, or the message ended with the last byte, the
    // skip is over and the rest of data starts the next message.
    size_t take(const char* data, size_t len);
    void stop() { m_active = false; }
    bool active() const { return m_active; }

private:
    scpi_message_scan_t m_scan{};
    bool m_active = false;
};

}  // namespace kavri::scpi_input
