/*
 * Checks the option word, a 16-bit value whose low four bits hold a frequency code and whose other
 * fields are described by a table of entries, each giving a start bit, a width and a symbol. The
 * tests cover bit reversal, turning two wire bytes into a word, and rendering a word as
 * comma-separated text through the module's table or a host table. They also cover frequency code
 * lookups, field extraction at odd bounds and the option table's byte form.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "maint/option_word.h"

namespace kavri::maint {
namespace {

// Sets the given start and width, 1 and 0 in the next two fields, and copies the symbol without a
// terminator when it fills the array.
optEntry_t entry(std::uint8_t start, std::uint8_t width, const char* symbol)
{
    optEntry_t e{start, width, 1, 0, {}};
    std::memcpy(e.symbol, symbol, std::min(std::strlen(symbol), sizeof e.symbol));
    return e;
}

// The portable family's host table.
std::vector<optEntry_t> portableTable()
{
    // Sixteen entries, several of width 0, so only the frequency code and the named flags can show
    // up in its text.
    return {entry(0, 4, ""),     entry(4, 1, "MOD"), entry(5, 1, "PLS"), entry(6, 0, ""),
            entry(7, 1, "LP"),   entry(8, 1, "EMU"), entry(9, 1, "PAT"), entry(10, 1, "UFS"),
            entry(11, 1, "BAT"), entry(12, 0, ""),   entry(13, 0, ""),   entry(14, 0, ""),
            entry(15, 0, ""),    entry(0, 0, ""),    entry(0, 0, ""),    entry(0, 0, "")};
}

TEST(MaintOptionWord, ReverseSixteenBits)
{
    const std::pair<std::uint16_t, std::uint16_t> cases[] = {
        {0x0001, 0x8000}, {0x00F0, 0x0F00}, {0x1234, 0x2C48}, {0xFFFF, 0xFFFF}, {0x0000, 0x0000}};
    // 0x1234 is 0001 0010 0011 0100; read back to front it is 0010 1100 0100 1000, which is
    // 0x2C48.
    for (const auto& [in, out] : cases) EXPECT_EQ(reverse_16_bits(in), out) << std::hex << in;
}

TEST(MaintOptionWord, WireBytesToOptionWord)
{
    const struct {
        std::uint8_t b0, b1;
        std::uint16_t word;
    } cases[] = {
        {0x81, 0x40, 0x0288},                        // code 8, flags 7 and 9
        {0x38, 0x80, 0x0113},                        // code 3, flags 4 and 8
        {0x30, 0x00, 0x0003}, {0xE8, 0x40, 0x021E},  // code 14, MOD, PAT
        {0x00, 0x00, 0x0000},
    };
    // Each expected word keeps the frequency code named in its trailing comment in its low four
    // bits, e.g. 0x0288 ends in 8.
    for (const auto& c : cases) EXPECT_EQ(optionWordFromWire(c.b0, c.b1), c.word) << std::hex << int(c.b0);
}

TEST(MaintOptionWord, ModuleOptionText)
{
    const struct {
        std::uint8_t b0, b1;
        const char* text;
    } cases[] = {
        {0xE8, 0x40, "20G,MOD,PAT"},
        {0x00, 0x00, ""},
        {0xEC, 0x00, "20G,MOD,PLS"},
        {0x00, 0x40, "PAT"},
        {0x80, 0x00, "8G"},
        {0x10, 0x80, "UFS"},  // code 1 has no frequency
        {0xFF, 0xC0, "40G,MOD,PLS,FS,LP,UFS,PAT"},
    };
    // With every bit set, the text gives the code's frequency and then each flag in the module
    // table's entry order.
    for (const auto& c : cases) EXPECT_EQ(moduleOptionText(c.b0, c.b1), c.text) << std::hex << int(c.b0);
}

TEST(MaintOptionWord, HostTableRendersItsOwnSymbols)
{
    const std::vector<optEntry_t> table = portableTable();
    // 0x081E splits into code 0xE (14, shown as 20G) in bits 0 to 3, bit 4 (MOD) and bit 11 (BAT).
    EXPECT_EQ(optionText(table.data(), table.size(), 0x081E), "20G,MOD,BAT");
    EXPECT_EQ(optionText(table.data(), table.size(), 0x0818), "8G,MOD,BAT");
    EXPECT_EQ(optionText(table.data(), table.size(), 0x0000), "");
    // Bit 8 is EMU on the host and UFS on the module.
    EXPECT_EQ(optionText(table.data(), table.size(), 0x010E), "20G,EMU");
    EXPECT_EQ(optionText(moduleOptionTable().data(), kOptionEntries, 0x010E), "20G,UFS");
    // A null table renders nothing, even when every bit is set.
    EXPECT_EQ(optionText(nullptr, 0, 0xFFFF), "");
}

TEST(MaintOptionWord, LimitStopsAtAnEntryThatWouldNotFit)
{
    std::vector<optEntry_t> table = {entry(0, 4, ""),     entry(4, 1, "AAAA"), entry(5, 1, "BBBB"),
                                     entry(6, 1, "CCCC"), entry(7, 1, "DDDD"), entry(8, 1, "EEEE"),
                                     entry(9, 1, "Z"),    entry(10, 1, "Y"),   entry(11, 1, "FFFF")};
    const std::uint16_t all = 0xFFFF;  // code 15, every option set
    EXPECT_EQ(optionText(table.data(), table.size(), all), "40G,AAAA,BBBB,CCCC,DDDD,EEEE,Z,Y,FFFF");
    // 40G plus five four-letter flags is 28 characters, ",Z" brings it to 30, and ",Y" would make
    // 32, over the limit.
    const std::string bounded = optionText(table.data(), table.size(), all, 30);
    EXPECT_EQ(bounded, "40G,AAAA,BBBB,CCCC,DDDD,EEEE,Z") << "exactly 30 characters fit";
    EXPECT_EQ(bounded.size(), 30u);
}

TEST(MaintOptionWord, FrequencyCodes)
{
    // Codes map to frequencies in GHz, and code 0 or anything past 15 gives -1; going back, a
    // frequency with no code, or -1, gives 0.
    EXPECT_EQ(frequencyGHz(13), 14);
    EXPECT_EQ(frequencyGHz(15), 40);
    EXPECT_EQ(frequencyGHz(0), -1);
    EXPECT_EQ(frequencyGHz(16), -1);
    EXPECT_EQ(frequencyCode(40), 15u);
    EXPECT_EQ(frequencyCode(20), 14u);
    EXPECT_EQ(frequencyCode(7), 0u);
    EXPECT_EQ(frequencyCode(-1), 0u);
}

TEST(MaintOptionWord, FieldValuesStayInsideTheWord)
{
    EXPECT_EQ(optionFieldValue(entry(0, 4, ""), 0x081E), 14u);
    EXPECT_EQ(optionFieldValue(entry(11, 1, "BAT"), 0x081E), 1u);
    EXPECT_EQ(optionFieldValue(entry(6, 0, ""), 0xFFFF), 0u) << "width 0";
    EXPECT_EQ(optionFieldValue(entry(200, 1, "X"), 0xFFFF), 0u) << "field beyond the word";
    // The width is clipped to the 12 bits left above bit 4, so all ones gives 0x0FFF instead of
    // reading past the word.
    EXPECT_EQ(optionFieldValue(entry(4, 255, "X"), 0xFFFF), 0x0FFFu) << "width past 16 bits";
}

TEST(MaintOptionWord, OptionTableBytes)
{
    std::vector<std::uint8_t> bytes(kOptionTableLength);
    encodeOptionTable(moduleOptionTable(), bytes.data());
    const OptionTable back = decodeOptionTable(bytes.data(), bytes.size());
    EXPECT_EQ(std::memcmp(back.data(), moduleOptionTable().data(), kOptionTableLength), 0);
    // Only 12 bytes are given: entry 1's start bit lies inside them and its symbol does not.
    const OptionTable partial = decodeOptionTable(bytes.data(), 12);
    EXPECT_EQ(partial[1].bitStart, 4);
    EXPECT_EQ(partial[1].symbol[0], 0) << "bytes past the given length read as zero";
}

}  // namespace
}  // namespace kavri::maint
