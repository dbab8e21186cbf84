#include "bsp/reply_text.h"

namespace bsp {
namespace {

bool needsEscape(unsigned char byte)
{
    return byte < 0x20 || byte > 0x7E || byte == ';' || byte == '"' || byte == '\\';
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text, size_t limit)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const size_t width = needsEscape(byte) ? 4 : 1;
        if (out.size() + width > limit) return;
        if (width == 1) {
            out.push_back(c);
            continue;
        }
        out += "\\x";
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0F]);
    }
}

std::string escaped(std::string_view text)
{
    std::string out;
    appendEscaped(out, text, std::string::npos);
    return out;
}

}  // namespace bsp
