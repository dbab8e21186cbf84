#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "maint/network_values.h"

namespace kavri::maint {
namespace {

TEST(NetworkValues, DottedQuadsAndContiguousMasks)
{
    const struct {
        const char* text;
        bool quad;
        bool mask;
    } cases[] = {
        {"192.168.1.20", true, false},
        {"255.255.255.0", true, true},
        {"255.255.255.252", true, true},
        {"255.255.255.255", true, true},
        {"0.0.0.0", true, true},
        {"128.0.0.0", true, true},
        {"255.0.255.0", true, false},
        {"255.255.255.1", true, false},
        {"0.255.255.255", true, false},
        {"192.168.1.256", false, false},
        {"192.168.1", false, false},
        {"192.168.01.20", false, false},
        {" 192.168.1.20", false, false},
        {"192.168.1.20;reboot", false, false},
        {"", false, false},
        {"host.example", false, false},
        {"1.2.3.4\n", false, false},
    };
    // The explicit lengths keep the bytes after the embedded zero inside the view, so a check that
    // stopped at the first NUL would accept these strings.
    EXPECT_FALSE(isDottedQuad(std::string_view("1.2.3.4\0;reboot", 15)));
    EXPECT_FALSE(isContiguousNetmask(std::string_view("255.0.0.0\0x", 11)));
    for (const auto& c : cases) {
        EXPECT_EQ(isDottedQuad(c.text), c.quad) << c.text;
        EXPECT_EQ(isContiguousNetmask(c.text), c.mask) << c.text;
    }
}

TEST(NetworkValues, EachNetworkLetterTakesItsForm)
{
    // Lower-case 'a' is judged as an address letter too, and 'J' accepts an empty value where 'A'
    // does not; B, O and S take any text.
    const struct {
        char letter;
        const char* value;
        bool accepted;
    } cases[] = {
        {'A', "10.0.0.5", true},     {'A', "", false},
        {'a', "$(reboot)", false},   {'G', "10.0.0.1", true},
        {'G', "gateway", false},     {'U', "127.0.7.1", true},
        {'U', "localhost", false},   {'N', "255.255.0.0", true},
        {'N', "255.0.255.0", false}, {'X', "255.255.255.252", true},
        {'X', "10.0.0.1", false},    {'J', "", true},
        {'J', "0.0.0.0", true},      {'K', "8.8.8.8", true},
        {'K', "dns.example", false}, {'B', "YES", true},
        {'O', "]garbage", true},     {'S', "anything", true},
    };
    for (const auto& c : cases) {
        std::string why;
        // A refusal must come with a reason and an acceptance must leave why empty, so the reason
        // string always matches the verdict.
        EXPECT_EQ(networkValueAccepted(c.letter, c.value, &why), c.accepted) << c.letter << " " << c.value;
        EXPECT_EQ(why.empty(), c.accepted) << c.letter << " " << c.value;
    }
    // These seven letters are the ones checked as network letters; the letters on the next line
    // pass any value, as B, O and S do above.
    for (char letter : std::string("ANGJKUX")) EXPECT_TRUE(isNetworkLetter(letter)) << letter;
    for (char letter : std::string("BOSWYQ")) EXPECT_FALSE(isNetworkLetter(letter)) << letter;
}

}  // namespace
}  // namespace kavri::maint
