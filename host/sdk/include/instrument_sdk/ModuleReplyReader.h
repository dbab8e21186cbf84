// One module reply as the request client receives it: the bytes of every receive are taken
// until the reply ends ("\r\n" outside a definite-length block, read with the splitter of
// scpi_reply) or the bound is reached without an end, whichever comes first. No I/O here.
#pragma once

#include <cstddef>
#include <string>

#include "scpi_reply/scpi_reply.h"

namespace OrvakElec::Kavri {

class ModuleReplyReader final {
public:
    // Above the longest reply a module writes (a catalogue stops at 16,383 characters); a
    // reply that reaches it without its end is refused whole, never passed on cut.
    static constexpr size_t kMaxReply = 64 * 1024;

    // How many more bytes the next receive may take.
    size_t room() const { return finished() ? 0 : kMaxReply - m_text.size(); }

    // Takes received bytes (at most room() are kept); true once the reply is finished.
    // Bytes past the reply's end are not part of it.
    bool append(const char* data, size_t len);

    // The reply's line end came.
    bool complete() const { return m_ended; }
    // The bound was reached before the reply's end.
    bool overflowed() const { return !m_ended && m_text.size() >= kMaxReply; }
    // Nothing more is to be read: complete or overflowed.
    bool finished() const { return complete() || overflowed(); }
    bool empty() const { return m_text.empty(); }
    // The received text, made from its length (it may hold NUL bytes).
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
    kavri::scpi_reply::ReplySplitter m_splitter;
    bool m_ended = false;
};

}  // namespace OrvakElec::Kavri
