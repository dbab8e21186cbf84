#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "maint/network_values.h"

namespace kavri::maint {
namespace {

TEST(NetworkValues, EachNetworkLetterTakesItsForm)
{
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
        EXPECT_EQ(networkValueAccepted(c.letter, c.value, &why), c.accepted) << c.letter << " " << c.value;
        EXPECT_EQ(why.empty(), c.accepted) << c.letter << " " << c.value;
    }
    for (char letter : std::string("ANGJKUX")) EXPECT_TRUE(isNetworkLetter(letter)) << letter;
    for (char letter : std::string("BOSWYQ")) EXPECT_FALSE(isNetworkLetter(letter)) << letter;
}

}  // namespace
}  // namespace kavri::maint
