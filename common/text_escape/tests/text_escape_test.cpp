// The escaper byte for byte: which bytes each set takes, and the bound that never cuts an escape.
#include <gtest/gtest.h>

#include <string>

#include "text_escape/text_escape.h"

namespace kavri::text_escape {
namespace {

constexpr ByteSet kNone{};
constexpr ByteSet kOutside = ByteSet::outsidePrintableAscii();
constexpr ByteSet kGrammar = kOutside.with(";\"\\#");
constexpr ByteSet kBackslash = kOutside.with("\\");

TEST(ByteSet, HoldsExactlyItsBytes)
{
    // The counter is unsigned int so it can pass 0xFF and end the loop; with an unsigned char
    // counter the loop would never end.
    for (unsigned byte = 0; byte <= 0xFF; ++byte) {
        const auto b = static_cast<unsigned char>(byte);
        SCOPED_TRACE(byte);
        const bool outside = byte < 0x20 || byte >= 0x7F;
        EXPECT_FALSE(kNone.contains(b));
        EXPECT_EQ(kOutside.contains(b), outside);
        EXPECT_EQ(kGrammar.contains(b), outside || b == ';' || b == '"' || b == '\\' || b == '#');
        EXPECT_EQ(kBackslash.contains(b), outside || b == '\\');
        // with() on the empty set adds exactly the one byte it is given.
        EXPECT_EQ(kNone.with(";").contains(b), b == ';');
    }
}

TEST(Escaped, WritesTheChosenBytesAsHex)
{
    const struct {
        const char* name;
        std::string text;
        const ByteSet* bytes;
        std::string out;
    } cases[] = {
        {"empty", "", &kGrammar, ""},
        {"plain text", "plain text, (with) ~ punctuation!", &kGrammar, "plain text, (with) ~ punctuation!"},
        {"separators", "q;7e9;-3", &kGrammar, "q\\x3B7e9\\x3B-3"},
        {"quotes", "say \"hi\"", &kGrammar, "say \\x22hi\\x22"},
        {"block header inside a text", "invalid file name x#210", &kGrammar, "invalid file name x\\x23210"},
        {"block header first", "#9999999999.flist", &kGrammar, "\\x239999999999.flist"},
        {"a text's own escape", "\\x0A", &kGrammar, "\\x5Cx0A"},
        {"line end", "a\r\nb", &kGrammar, "a\\x0D\\x0Ab"},
        {"NUL and the last control byte", std::string("a\0b\x1f", 4), &kGrammar, "a\\x00b\\x1F"},
        {"beyond ASCII", "\x7F\xC3\xA9\xFF", &kGrammar, "\\x7F\\xC3\\xA9\\xFF"},
        {"log set keeps grammar bytes", "#210;\"x\"", &kBackslash, "#210;\"x\""},
        {"log set escapes the escape", "\\x0A\n", &kBackslash, "\\x5Cx0A\\x0A"},
        {"empty set keeps everything", std::string("\\\r\n#\0", 5), &kNone, std::string("\\\r\n#\0", 5)},
    };
    // "a text's own escape" shows why the backslash is in the set: the four-byte text \x0A comes
    // out as \x5Cx0A, which cannot be read back as a newline.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escaped(c.text, *c.bytes), c.out);
    }
}

TEST(AppendEscaped, StaysWithinTheLimitAndCutsNoEscape)
{
    const struct {
        const char* name;
        std::string before;
        std::string text;
        size_t limit;
        std::string out;
    } cases[] = {
        {"no limit", "head: ", "a#b", std::string::npos, "head: a\\x23b"},
        {"exactly fits", "head: ", "a#b", 12, "head: a\\x23b"},
        {"last byte left out", "head: ", "a#b", 11, "head: a\\x23"},
        {"escape left out whole", "head: ", "a#b", 10, "head: a"},
        {"nothing after a left-out escape", "", "#bcdefgh", 3, ""},
        {"limit already reached", "head: ", "abc", 6, "head: "},
        {"limit below what is there", "head: ", "abc", 2, "head: "},
        {"zero limit", "", "abc", 0, ""},
    };
    // "last byte left out" worked: "head: " is 6 bytes, a makes 7, and the escape of # makes 11,
    // which equals the limit; b needs one more byte, so appending stops. At limit 10 the escape
    // needs 4 with only 3 left, so b is dropped as well, even though it would fit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = c.before;
        // When out already holds more than the limit, it keeps all its bytes; appendEscaped never
        // removes anything.
        appendEscaped(out, c.text, kGrammar, c.limit);
        EXPECT_EQ(out, c.out);
    }
}

}  // namespace
}  // namespace kavri::text_escape
