// Random replies in random receive pieces through the module link's reply reader: what it
// keeps is always the start of what came, never more than its bound, and ends exactly at
// the reply's "\r\n" outside a block, or overflows at the bound. Input: the first byte sets the piece
// length (1..64), the rest is the byte stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "instrument_sdk/ModuleReplyReader.h"
#include "scpi_reply/scpi_reply.h"

using OrvakElec::Kavri::ModuleReplyReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const size_t piece = 1 + data[0] % 64;
    const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    ModuleReplyReader reader;
    size_t fed = 0;
    while (fed < stream.size() && !reader.finished()) {
        const size_t n = std::min(piece, stream.size() - fed);
        const size_t roomBefore = reader.room();
        reader.append(stream.data() + fed, n);
        if (reader.room() > roomBefore) std::abort();
        fed += n;
    }
    const std::string& text = reader.text();
    if (text.size() > ModuleReplyReader::kMaxReply) std::abort();
    if (stream.compare(0, text.size(), text) != 0) std::abort();
    const size_t end = kavri::scpi_reply::completeReplyLength(stream);
    if (end != 0 && end <= ModuleReplyReader::kMaxReply) {
        if (!reader.complete() || reader.overflowed() || text.size() != end) std::abort();
    } else if (stream.size() >= ModuleReplyReader::kMaxReply) {
        if (!reader.overflowed() || reader.complete() || text.size() != ModuleReplyReader::kMaxReply) std::abort();
    } else if (reader.finished() || text != stream) {
        std::abort();
    }
    return 0;
}
