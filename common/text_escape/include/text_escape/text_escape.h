// Writes the bytes of a text that would read as some grammar (a reply's separators, a log
// line's end, ...) as "\xNN", two upper-case hex digits; every other byte stays as it is. Each
// user names its own set of bytes. "\" belongs in every set that must read back unambiguously,
// so a text's own "\x41" is not taken for an escape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavri::text_escape {

// A set of byte values.
class ByteSet {
public:
    constexpr ByteSet() = default;

    // The bytes outside printable ASCII: below 0x20 (control bytes), 0x7F and above.
    static constexpr ByteSet outsidePrintableAscii()
    {
        ByteSet set;
        for (unsigned byte = 0; byte < 0x20; ++byte) set.add(static_cast<unsigned char>(byte));
        for (unsigned byte = 0x7F; byte <= 0xFF; ++byte) set.add(static_cast<unsigned char>(byte));
        return set;
    }

    // This set and every byte of `bytes`.
    constexpr ByteSet with(std::string_view bytes) const
    {
        ByteSet set = *this;
        for (const char c : bytes) set.add(static_cast<unsigned char>(c));
        return set;
    }

    constexpr bool contains(unsigned char byte) const { return (m_words[byte >> 6] >> (byte & 63)) & 1u; }

private:
    constexpr void add(unsigned char byte) { m_words[byte >> 6] |= uint64_t{1} << (byte & 63); }

    uint64_t m_words[4] = {};
};

// `text` with the bytes of `bytes` escaped, appended to `out` while `out` stays within `limit`
// bytes; an escape or byte that would not fit is left out with everything after it, so no
// escape is ever cut.
void appendEscaped(std::string& out, std::string_view text, const ByteSet& bytes, size_t limit = std::string::npos);

std::string escaped(std::string_view text, const ByteSet& bytes);

}  // namespace kavri::text_escape
