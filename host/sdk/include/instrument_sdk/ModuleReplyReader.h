// One module reply as the request client receives it: the bytes of every receive are taken
// until the reply ends ("\r\n" outside a definite-length block, read with the splitter of
// scpi_reply) or 4096 bytes are in, whichever comes first. No I/O here.
#pragma once

#include <cstddef>
#include <string>

#include "scpi_reply/scpi_reply.h"

namespace OrvakElec::Kavri {

class ModuleReplyReader final {
public:
    // The most a reply may hold; the callers expect no more.
    static constexpr size_t kMaxReply = 4096;

    // How many more bytes the next receive may take.
    size_t room() const { return complete() ? 0 : kMaxReply - m_text.size(); }

    // Takes received bytes (at most room() are kept); true once the reply is complete.
    // Bytes past the reply's end are not part of it.
    bool append(const char* data, size_t len);

    bool complete() const { return m_ended || m_text.size() >= kMaxReply; }
    bool empty() const { return m_text.empty(); }
    // The received text, made from its length (it may hold NUL bytes).
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
    kavri::scpi_reply::ReplySplitter m_splitter;
    bool m_ended = false;
};

}  // namespace OrvakElec::Kavri
