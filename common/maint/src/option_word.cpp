/*
 * Decodes a 16-bit option word through a table of optEntry_t rows, each giving a start bit, width
 * and symbol. Entry 0 of the module table is a 4-bit frequency code mapped to GHz, and the other
 * entries are flags shown by symbol. moduleOptionText reorders the two wire bytes into the word
 * and renders it as text such as "8G,MOD", limited to 30 characters. Tables travel as raw bytes
 * through encodeOptionTable and decodeOptionTable.
 */
#include "maint/option_word.h"

#include <algorithm>
#include <cstring>

namespace kavri::maint {
namespace {

// -1 marks a code with no frequency.
constexpr int kMaskToFrequency[16] = {-1, -1, -1, 3, -1, -1, 6, -1, 8, -1, -1, -1, 12, 14, 20, 40};

constexpr optEntry_t entry(std::uint8_t start, std::uint8_t width, std::uint8_t modify, std::uint8_t defaults,
                           const char (&symbol)[4])
{
    return optEntry_t{start, width, modify, defaults, {symbol[0], symbol[1], symbol[2], symbol[3]}};
}

constexpr OptionTable kModuleOptionTable = {{
    entry(0, 4, 1, 8, "\0\0\0"),  // frequency code
    entry(4, 1, 1, 1, "MOD"),
    entry(5, 1, 1, 0, "PLS"),
    entry(6, 1, 1, 0, "FS\0"),
    entry(7, 1, 1, 0, "LP\0"),
    entry(8, 1, 0, 0, "UFS"),
    entry(9, 1, 1, 0, "PAT"),
    entry(10, 0, 0, 0, "\0\0\0"),
    entry(11, 0, 0, 0, "\0\0\0"),
    entry(12, 0, 0, 0, "\0\0\0"),
    entry(13, 0, 0, 0, "\0\0\0"),
    entry(14, 0, 0, 0, "\0\0\0"),
    entry(15, 0, 0, 0, "\0\0\0"),
    entry(0, 0, 0, 0, "\0\0\0"),
    entry(0, 0, 0, 0, "\0\0\0"),
    entry(0, 0, 0, 0, "\0\0\0"),
}};

std::string_view symbolOf(const optEntry_t& e)
{
    // A symbol that fills all its bytes has no terminator and is taken whole.
    const void* end = std::memchr(e.symbol, '\0', sizeof e.symbol);
    const std::size_t n = end ? static_cast<std::size_t>(static_cast<const char*>(end) - e.symbol) : sizeof e.symbol;
    return std::string_view(e.symbol, n);
}

}  // namespace

const OptionTable& moduleOptionTable()
{
    return kModuleOptionTable;
}

void encodeOptionTable(const OptionTable& table, std::uint8_t* out)
{
    std::memcpy(out, table.data(), kOptionTableLength);
}

OptionTable decodeOptionTable(const std::uint8_t* bytes, std::size_t length)
{
    // Null or short input is zero-padded, which gives empty entries.
    std::uint8_t raw[kOptionTableLength] = {};
    if (bytes != nullptr) std::memcpy(raw, bytes, std::min(length, kOptionTableLength));
    OptionTable table{};
    std::memcpy(table.data(), raw, kOptionTableLength);
    return table;
}

std::uint16_t reverse_16_bits(std::uint16_t v)
{
    unsigned x = v;
    // Swapping adjacent bits, then pairs, nibbles and bytes reverses all 16 bits, so 0x0001
    // becomes 0x8000.
    x = ((x & 0xAAAAu) >> 1) | ((x & 0x5555u) << 1);
    x = ((x & 0xCCCCu) >> 2) | ((x & 0x3333u) << 2);
    x = ((x & 0xF0F0u) >> 4) | ((x & 0x0F0Fu) << 4);
    x = ((x & 0xFF00u) >> 8) | ((x & 0x00FFu) << 8);
    return static_cast<std::uint16_t>(x);
}

std::uint16_t optionWordFromWire(std::uint8_t b0, std::uint8_t b1)
{
    const auto wire = static_cast<std::uint16_t>((b0 << 8) | b1);
    // b0 is the high wire byte. The reversed word keeps its top 12 bits, and the low nibble is
    // b0's high nibble unreversed. b0 0x80 gives frequency code 8, and b0 0x08 reverses bit 11
    // into bit 4, which is MOD.
    return static_cast<std::uint16_t>((reverse_16_bits(wire) & 0xFFF0u) | (b0 >> 4));
}

int frequencyGHz(unsigned code)
{
    // Codes of 16 or more give -1.
    return code < 16 ? kMaskToFrequency[code] : -1;
}

unsigned frequencyCode(int ghz)
{
    for (unsigned code = 0; code < 16; ++code) {
        if (kMaskToFrequency[code] == ghz) return code;
    }
    // An unknown frequency gives code 0, which itself maps to -1.
    return 0;
}

unsigned optionFieldValue(const optEntry_t& e, std::uint16_t word)
{
    // Zero-width entries read as 0, and widths above 16 are clamped.
    if (e.bitNum == 0 || e.bitStart >= 16) return 0;
    const unsigned width = std::min<unsigned>(e.bitNum, 16);
    const unsigned mask = (1u << width) - 1u;
    return (static_cast<unsigned>(word) >> e.bitStart) & mask;
}

std::string optionText(const optEntry_t* table, std::size_t count, std::uint16_t word, std::size_t limit)
{
    std::string text;
    if (table == nullptr || count == 0) return text;
    const int ghz = frequencyGHz(optionFieldValue(table[0], word));
    if (ghz != -1) text = std::to_string(ghz) + "G,";
    for (std::size_t i = 1; i < count; ++i) {
        const std::string_view symbol = symbolOf(table[i]);
        if (symbol.empty() || optionFieldValue(table[i], word) == 0) continue;
        // The +1 on both sides allows for the trailing comma dropped at the end, so the final text
        // never exceeds limit. With limit 30, a 27-character text and a 3-character symbol give 31
        // > 31, which is false, so the symbol is appended.
        if (limit != kUnboundedText && text.size() + symbol.size() + 1 > limit + 1) break;
        text.append(symbol).push_back(',');
    }
    if (!text.empty()) text.pop_back();
    return text;
}

std::string moduleOptionText(std::uint8_t b0, std::uint8_t b1)
{
    const OptionTable& table = moduleOptionTable();
    return optionText(table.data(), table.size(), optionWordFromWire(b0, b1), 30);
}

}  // namespace kavri::maint
