// The one rule for network texts, shared by the module, the maintenance protocol and the host.
#include "net_text/net_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

// Each text is checked alone. The cases expect leading zeros, surrounding spaces, names, IPv6
// forms and anything appended after a valid quad to be refused.
TEST(NetworkText, DottedQuads)
{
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
    for (const auto& c : cases) EXPECT_EQ(kavri::net_text::isDottedQuad(c.text), c.accepted) << c.text;
}

// The limit is 30 characters, so 30 'x' pass and 31 fail. Only letters, digits and inner '-' are
// accepted, so dots, underscores, spaces, shell text and a trailing newline all fail.
TEST(NetworkText, HostNames)
{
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
    for (const auto& c : cases) EXPECT_EQ(kavri::net_text::isHostName(c.name), c.accepted) << c.name;
}

TEST(NetworkText, DottedQuadsAndContiguousMasks)
{
    // Every text is judged both as a quad and as a mask. A mask that fails to parse is refused, so
    // no case has mask true with quad false.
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
    // This view is fifteen bytes, exactly kLongestQuad, so the length screen passes and only the
    // zero-byte check refuses it. A const char* table entry would stop at the zero.
    EXPECT_FALSE(kavri::net_text::isDottedQuad(std::string_view("1.2.3.4\0;reboot", 15)));
    // The view is eleven bytes, so the zero and the trailing 'x' are inside it and the mask check
    // must fail through parseDottedQuad.
    EXPECT_FALSE(kavri::net_text::isContiguousNetmask(std::string_view("255.0.0.0\0x", 11)));
    for (const auto& c : cases) {
        EXPECT_EQ(kavri::net_text::isDottedQuad(c.text), c.quad) << c.text;
        EXPECT_EQ(kavri::net_text::isContiguousNetmask(c.text), c.mask) << c.text;
    }
}

TEST(NetworkText, InterfaceNamesAndMacAddresses)
{
    // Each text is tried as both kinds. "02:00:00:00:00" is a valid 14-character interface name
    // but too short for a MAC. Fifteen letters pass as an interface name and sixteen fail.
    const struct {
        std::string text;
        bool interface;
        bool mac;
    } cases[] = {
        {"eth0", true, false},
        {"wlan0", true, false},
        {"eth0:1", true, false},
        {"br-lan_2.10", true, false},
        {"abcdefghijklmno", true, false},
        {"abcdefghijklmnop", false, false},
        {"-eth0", false, false},
        {"", false, false},
        {"eth0;reboot", false, false},
        {"eth 0", false, false},
        {"eth0/1", false, false},
        {"02:00:00:00:00:01", false, true},
        {"AA:bb:Cc:dD:ee:FF", false, true},
        {"02:00:00:00:00", true, false},
        {"02:00:00:00:00:01:02", false, false},
        {"02-00-00-00-00-01", false, false},
        {"0g:00:00:00:00:01", false, false},
        {"02:00:00:00:00:1x", false, false},
        {"02:00:00:00:0:001", false, false},
        {"02:00:00:00:00:01\n", false, false},
    };
    // The zero byte at index 4 is not an allowed interface character, so the six-byte view is
    // refused.
    EXPECT_FALSE(kavri::net_text::isInterfaceName(std::string_view("eth0\0x", 6)));
    for (const auto& c : cases) {
        EXPECT_EQ(kavri::net_text::isInterfaceName(c.text), c.interface) << c.text;
        EXPECT_EQ(kavri::net_text::isMacAddress(c.text), c.mac) << c.text;
    }
}

}  // namespace
