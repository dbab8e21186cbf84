/*
 * Appends text one byte at a time. Each byte in the set is written as a four-byte backslash-x
 * escape, and appending stops at the first byte or escape that would pass the limit.
 */
#include "text_escape/text_escape.h"

namespace kavri::text_escape {

void appendEscaped(std::string& out, std::string_view text, const ByteSet& bytes, size_t limit)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool escape = bytes.contains(byte);
        // Testing out.size() >= limit first keeps limit - out.size() from wrapping when out
        // already holds more than limit.
        if (out.size() >= limit || limit - out.size() < (escape ? 4u : 1u)) return;
        if (!escape) {
            out.push_back(c);
            continue;
        }
        out += "\\x";
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0F]);
    }
}

std::string escaped(std::string_view text, const ByteSet& bytes)
{
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text, bytes);
    return out;
}

}  // namespace kavri::text_escape
