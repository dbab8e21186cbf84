// One table of texts against every check: the injection texts a client could send, the
// bounds of each form and the 30-character limit of a settings field.
#include "settings_checks/settings_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace kavri::checks {
namespace {

// k30 sits exactly at kSettingsTextMax and k31 is one past it, so the limit is tested from both
// sides.
const std::string k30(30, 'a');
const std::string k31(31, 'a');

TEST(SettingsChecks, EachTextAgainstEveryForm)
{
    const struct {
        std::string text;
        bool address;
        bool mask;
        bool dns;
        bool hostName;
        bool portText;
    } cases[] = {
        {"192.168.0.100", true, false, true, false, false},
        {"255.255.255.0", true, true, true, false, false},
        {"255.255.0.255", true, false, true, false, false},
        {"0.0.0.0", true, true, true, false, false},
        {"10.0.0.256", false, false, false, false, false},
        {"10.0.0", false, false, false, false, false},
        {"010.0.0.1", false, false, false, false, false},
        {"", false, false, true, false, false},
        {"1.2.3.4;reboot", false, false, false, false, false},
        {"$(reboot)", false, false, false, false, false},
        {"a b", false, false, false, false, false},
        {"1.2.3.4 ", false, false, false, false, false},
        {"1.2.3.4\n", false, false, false, false, false},
        {"ZR6391P-0000000", false, false, false, true, false},
        {"bench-7", false, false, false, true, false},
        {"-bench", false, false, false, false, false},
        {"bench-", false, false, false, false, false},
        {"-", false, false, false, false, false},
        {"host.example", false, false, false, false, false},
        {"host_name", false, false, false, false, false},
        {"host`id`", false, false, false, false, false},
        {k30, false, false, false, true, false},
        {k31, false, false, false, false, false},
        {"5025", false, false, false, true, true},
        {"1", false, false, false, true, true},
        {"65535", false, false, false, true, true},
        {"65536", false, false, false, true, false},
        {"70000", false, false, false, true, false},
        {"0", false, false, false, true, false},
        {"05025", false, false, false, true, false},
        {"+5025", false, false, false, false, false},
        {"5025 ", false, false, false, false, false},
        {"100000", false, false, false, true, false},
    };
    for (const auto& c : cases) {
        // The quotes make a trailing blank or newline visible in a failure message.
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(isIpv4Address(c.text), c.address);
        EXPECT_EQ(isNetMask(c.text), c.mask);
        EXPECT_EQ(isDnsServer(c.text), c.dns);
        EXPECT_EQ(isHostName(c.text), c.hostName);
        EXPECT_EQ(isPortText(c.text), c.portText);
    }
}

TEST(SettingsChecks, SettingsTextsHoldAtMostThirtyCharacters)
{
    EXPECT_TRUE(fitsSettingsText(""));
    EXPECT_TRUE(fitsSettingsText(k30));
    EXPECT_FALSE(fitsSettingsText(k31));
    // A zero byte inside a text is part of it, never its end.
    EXPECT_FALSE(isIpv4Address(std::string_view("1.2.3.4\0;reboot", 15)));
    EXPECT_FALSE(isHostName(std::string_view("bench\0x", 7)));
}

TEST(SettingsChecks, PortsFromOneTo65535)
{
    const struct {
        uint32_t port;
        bool accepted;
    } cases[] = {{0, false},     {1, true},      {5025, true},       {65535, true},
                 {65536, false}, {70000, false}, {UINT32_MAX, false}};
    for (const auto& c : cases) EXPECT_EQ(isPort(c.port), c.accepted) << c.port;
}

TEST(SettingsChecks, HostNameCharactersAreLettersDigitsAndDash)
{
    int accepted = 0;
    // char(c) covers every byte value, including those that are negative where char is signed. The
    // total of 63 means only ASCII letters, digits and dash pass, and no byte above 127 does.
    for (int c = 0; c < 256; ++c) accepted += isHostNameCharacter(char(c)) ? 1 : 0;
    EXPECT_EQ(accepted, 26 + 26 + 10 + 1);
    EXPECT_TRUE(isHostNameCharacter('-'));
    EXPECT_FALSE(isHostNameCharacter('.'));
    EXPECT_FALSE(isHostNameCharacter('\0'));
}

}  // namespace
}  // namespace kavri::checks
