// The one rule for network texts, shared by DeviceConfig and the commands that store them.
#include "devconfig/network_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(NetworkText, DottedQuads)
{
    // Each octet runs from 0 to 255 with no leading zero and nothing before or after the four. The
    // s suffix keeps the bytes after the embedded NUL, so the whole string is judged and not just
    // its first part.
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {
        {"192.168.7.1", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"256.1.1.1", false},
        {"01.2.3.4", false},
        {" 1.2.3.4", false},
        {"1.2.3.4 ", false},
        {"1.2.3.4 -g 9.9.9.9", false},
        {"1.2.3.4]\n[O]:[UFS", false},
        {"1.2.3.4\0garbage"s, false},
        {"1.2.3.4;reboot", false},
        {"::1", false},
        {"host.example", false},
    };
    // Streaming the text names the failing case in the message.
    for (const auto& c : cases) EXPECT_EQ(devconfig::isDottedQuad(c.text), c.accepted) << c.text;
}

TEST(NetworkText, HostNames)
{
    // Names of up to 30 letters, digits and inner hyphens pass; a leading or trailing hyphen,
    // dots, spaces, underscores, shell characters, a newline or a NUL byte are rejected.
    const struct {
        std::string name;
        bool accepted;
    } cases[] = {
        {"kavri-module1", true},
        {"a", true},
        {"0", true},
        {std::string(30, 'x'), true},
        {std::string(31, 'x'), false},
        {"", false},
        {"-lead", false},
        {"trail-", false},
        {"-", false},
        {"two words", false},
        {"a;reboot", false},
        {"x$(id)", false},
        {"dotted.name", false},
        {"under_score", false},
        {"name\n", false},
        {"a\0b"s, false},
    };
    for (const auto& c : cases) EXPECT_EQ(devconfig::isHostName(c.name), c.accepted) << c.name;
}

}  // namespace
