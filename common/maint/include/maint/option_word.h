// The option word, the option table and the option text.
//
// The maintenance tool sends an option word as two bytes b0, b1 (slot O of "MXOT" to a
// module, row O of "MXOT" to the host); both ends decode them alike. Bits 0-3 of the word
// are the frequency code; every other bit belongs to the option-table entry whose field
// covers it. Each end renders the text with its own table, so one bit may carry different
// symbols on module and host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kavri::maint {

struct optEntry_t {
    std::uint8_t bitStart;  // first bit of the field in the option word
    std::uint8_t bitNum;    // field width in bits, 0 = unused entry
    std::uint8_t modify;    // 1 when the maintenance tool may change the field
    std::uint8_t defaults;  // default (or current) value of the field
    char symbol[4];         // name in the option text, zero-padded, not terminated at 4
};
static_assert(sizeof(optEntry_t) == 8);
static_assert(offsetof(optEntry_t, modify) == 2);
static_assert(offsetof(optEntry_t, symbol) == 4);

constexpr std::size_t kOptionEntries = 16;
constexpr std::size_t kOptionTableLength = kOptionEntries * sizeof(optEntry_t);  // 128
using OptionTable = std::array<optEntry_t, kOptionEntries>;

// The RF module's table (the "MXCT" payload of a module).
const OptionTable& moduleOptionTable();

void encodeOptionTable(const OptionTable& table, std::uint8_t* out);  // 128 bytes
OptionTable decodeOptionTable(const std::uint8_t* bytes, std::size_t length);

// Bit i goes to bit 15 - i.
std::uint16_t reverse_16_bits(std::uint16_t v);
// The option word of the wire bytes b0, b1: frequency code = b0 >> 4; the 16 bits of b0
// then b1, most significant first, are option bits 0..15, and bits 0-3 are replaced by the
// frequency code.
std::uint16_t optionWordFromWire(std::uint8_t b0, std::uint8_t b1);

// GHz of a 4-bit frequency code, -1 when the code has none.
int frequencyGHz(unsigned code);
// The lowest code whose GHz value is `ghz`; 0 when none.
unsigned frequencyCode(int ghz);

// The value of an entry's field in the word; 0 for an entry of width 0.
unsigned optionFieldValue(const optEntry_t& entry, std::uint16_t word);

constexpr std::size_t kUnboundedText = static_cast<std::size_t>(-1);
// "<GHz>G," for the frequency code in entry 0's field (left out when the code has no
// frequency), then the symbol of every later entry whose field is not 0, each followed by
// ","; the last comma removed. With a limit, an entry that would not fit with its comma
// within limit + 1 characters ends the list (the module's 30-character slot).
std::string optionText(const optEntry_t* table, std::size_t count, std::uint16_t word,
                       std::size_t limit = kUnboundedText);

// The option text that a module stores in slot O for the wire bytes of an "MXOT".
std::string moduleOptionText(std::uint8_t b0, std::uint8_t b1);

}  // namespace kavri::maint
