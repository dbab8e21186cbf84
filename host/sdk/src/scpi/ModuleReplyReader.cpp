/*
 * Collects reply bytes only up to the room left, keeping text through the line end the splitter
 * reports, which ends the reply.
 */
#include "instrument_sdk/ModuleReplyReader.h"

#include <algorithm>

namespace OrvakElec::Kavri {

bool ModuleReplyReader::append(const char* data, size_t len)
{
    const size_t take = std::min(len, room());
    if (take == 0) return finished();
    const size_t end = m_splitter.feed(data, take);
    m_text.append(data, end != 0 ? end : take);
    if (end != 0) m_ended = true;
    return finished();
}

}  // namespace OrvakElec::Kavri
