#include "safe_print.h"

#include <gtest/gtest.h>

#include <string>

namespace module_server {
namespace {

struct LogCase {
    std::string input;
    std::string expected;
};

class SafePrintTest : public ::testing::TestWithParam<LogCase> {};

TEST_P(SafePrintTest, DescribesChunk)
{
    const LogCase& c = GetParam();
    EXPECT_EQ(describe_for_log(c.input.data(), c.input.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SafePrintTest,
    ::testing::Values(LogCase{":FREQ 1e9\r\n", ":FREQ 1e9"}, LogCase{" \r\n\t", "(empty)"},
                      LogCase{std::string("a\0b", 3), "<binary>"}, LogCase{"\x01\x02", "<binary>"},
                      // A block: the text before it, its header summary and the printable text after it.
                      LogCase{":DATA #15hello;+OK\r\n", ":DATA #<1 digits> len=5 <binary>;+OK"},
                      LogCase{":DATA#15hello tail", ":DATA #<1 digits> len=5 <binary> tail"},
                      LogCase{"#15hel\x01o+OK", "#<1 digits> len=5 <binary> +OK"},
                      LogCase{"#15he\x01lo\x02", "#<1 digits> len=5 <binary>"},
                      LogCase{"x\x01 #15hello", "#<1 digits> len=5 <binary>"},
                      // Not a block header: "#" last, no digit, too few bytes, or a non-digit in the length.
                      LogCase{"abc#", "abc#"}, LogCase{"#H1F", "#H1F"}, LogCase{"#3", "#3"}, LogCase{"#21x", "#21x"},
                      // Lengths over 100000000 are not believed.
                      LogCase{"#9999999999", "#9999999999"},
                      LogCase{"#9100000000", "#<9 digits> len=100000000 <binary>"},
                      // Text after a block is cut at 128 bytes.
                      LogCase{"#11x" + std::string(200, 'a'),
                              "#<1 digits> len=1 <binary> " + std::string(128, 'a') + "..."}));

TEST(SafePrint, NullDataAndLongText)
{
    EXPECT_EQ(describe_for_log(nullptr, 5), "<null>");
    // Only the first 256 bytes are judged and shown, with the length of the whole.
    const std::string longText = std::string(300, 'x') + "\x01";
    EXPECT_EQ(describe_for_log(longText.data(), longText.size()), std::string(256, 'x') + "... (301 bytes)");
    // A "#" beyond the first 256 bytes is not looked at.
    const std::string lateHash = std::string(300, 'y') + "#15hello";
    EXPECT_EQ(describe_for_log(lateHash.data(), lateHash.size()), std::string(256, 'y') + "... (308 bytes)");
    // Exactly 256 bytes of text (line end aside) are shown whole.
    const std::string full = std::string(256, 'z') + "\r\n";
    EXPECT_EQ(describe_for_log(full.data(), full.size()), std::string(256, 'z'));
    // The first piece of a longer reply: what it shows, and the length of the whole reply.
    EXPECT_EQ(describe_for_log("1,2;", 4, 480013), "1,2;... (480013 bytes)");
    EXPECT_EQ(describe_for_log("#6100000abc", 11, 100014), "#<6 digits> len=100000 <binary>");
}

}  // namespace
}  // namespace module_server
