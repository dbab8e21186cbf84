// The host's own answers for channel selection, LAN settings and SCPI port, through
// sdk_test_host before scripted modules: what the client reads, what the channel records hold,
// and which network scripts and reboots the simulated board recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_modules_host.h"

namespace {

using namespace kavri::testsupport;

// Success replies are compared as whole strings: a set answers only this, and a query answers its
// value, then ";" and this, as built with value + ";+OK" below.
constexpr const char* kOk = "+OK";
// Refusals are compared verbatim, code and quoted text together, so any change in their wording
// fails every test that uses these constants.
constexpr const char* kIllegal = "-ERR -224, \"Illegal parameter value\"";
constexpr const char* kOutOfRange = "-ERR -222, \"Data out of range\"";
constexpr const char* kExecution = "-ERR -200, \"Execution error\"";

using HostSettings = FakeModulesHost;

// Reads the enable number of channels 1 to `channels` from one records snapshot, with channel ch
// at index ch-1; with four channels and channel 2 selected the result is {0, 1, 0, 0}.
std::vector<double> marks(const HostRecords& records, uint32_t channels)
{
    std::vector<double> result;
    for (uint32_t ch = 1; ch <= channels; ++ch) result.push_back(records.number(ch, LDT_CHAN_ENA));
    return result;
}

TEST_F(HostSettings, EveryFormOfTheChannelMarksOnlyItsRecord)
{
    // Four modules make channels 1 to 4 installed, so every selection below is in range and only
    // the form of the message varies.
    start(4);
    const struct {
        const char* message;
        int channel;
    } selections[] = {
        {":INST CH3", 3}, {":INST 1", 1}, {":INST 3", 3}, {":instrument:select ch4", 4}, {":INST:SEL 2", 2}};
    // The checks run after each selection in turn, so each one also shows that the previously
    // marked record was cleared: after ":INST 1" follows CH3, only index 0 holds 1.
    for (const auto& s : selections) {
        SCOPED_TRACE(s.message);
        EXPECT_EQ(ask(s.message), kOk);
        std::vector<double> expected(4, 0.0);
        // Channel numbers start at 1, so channel 3 sets index 2.
        expected[static_cast<size_t>(s.channel - 1)] = 1.0;
        EXPECT_EQ(marks(records(), 4), expected);
        EXPECT_EQ(ask(":INST?"), std::to_string(s.channel) + ";+OK");
    }

    // Outside the list, or missing: the library's error, nothing changed, no device call.
    const struct {
        const char* message;
        const char* reply;
    } refused[] = {{":INST CH0", kIllegal},
                   {":INST 5", kIllegal},
                   {":INST CH5", kIllegal},
                   {":INST", "-ERR -109, \"Missing parameter\""}};
    // These run after the last selection, ":INST:SEL 2", so every refusal must leave channel 2
    // marked and reported by the query.
    for (const auto& r : refused) {
        SCOPED_TRACE(r.message);
        EXPECT_EQ(ask(r.message), r.reply);
        EXPECT_EQ(marks(records(), 4), (std::vector<double>{0, 1, 0, 0}));
        EXPECT_EQ(ask(":INST?"), "2;+OK");
    }
    EXPECT_TRUE(logged("KavriX_setChannel: Failed to retrieve a mandatory channel parameter"));
    // The whole device log is searched, so this holds for the five accepted selections too: none
    // of them leaves SetSelectChannel in the log.
    EXPECT_EQ(host.root().readFile("var/log/sdk-test-device.log").find("SetSelectChannel"), std::string::npos);
}

TEST_F(HostSettings, ChannelWithoutAModuleCannotBeSelected)
{
    // With two modules, 3 and CH4 have a form the four-module test accepts but no module behind
    // them, so they answer out of range rather than illegal parameter.
    start(2);
    ASSERT_EQ(ask(":INST 2"), kOk);
    for (const char* message : {":INST 3", ":INST CH4"}) {
        SCOPED_TRACE(message);
        EXPECT_EQ(ask(message), kOutOfRange);
        EXPECT_EQ(ask(":INST?"), "2;+OK");
        EXPECT_EQ(marks(records(), 2), (std::vector<double>{0, 1}));
    }
    // Only the ":INST 3" attempt is matched by this exact log line; the CH4 attempt is not checked
    // in the log.
    EXPECT_TRUE(logged("KavriX_setChannel: channel 3 is not installed (2 modules)"));
}

TEST_F(HostSettings, LanTextsAreStoredReadBackAndMirrored)
{
    start(1);
    const struct {
        const char* header;
        const char* value;
        KavriElement element;
    } settings[] = {
        {":SYST:COMM:LAN:IPAD", "10.1.2.3", LDT_IF_ADDR},
        {":SYST:COMM:LAN:MASK", "255.255.0.0", LDT_IF_MASK},
        {":SYST:COMM:LAN:GAT", "10.1.0.1", LDT_IF_GATE},
        {":SYSTem:COMMunicate:LAN:HOSTname", "\"bench-7\"", LDT_HOST},
    };
    // The record is planted with "stale" before the set and again before the query, so it holds
    // the value after each step only if both the set and the query write it.
    for (const auto& s : settings) {
        SCOPED_TRACE(s.header);
        std::string value = s.value;
        // A quoted value loses its first and last character, so "\"bench-7\"" is expected back as
        // bench-7; the unquoted addresses pass unchanged.
        if (value.front() == '"') value = value.substr(1, value.size() - 2);
        ASSERT_TRUE(records().plant(1, s.element, "stale"));
        EXPECT_EQ(ask(std::string(s.header) + " " + s.value), kOk);
        EXPECT_EQ(records().text(1, s.element), value);
        ASSERT_TRUE(records().plant(1, s.element, "stale"));
        EXPECT_EQ(ask(std::string(s.header) + "?"), value + ";+OK");
        EXPECT_EQ(records().text(1, s.element), value);
    }
    EXPECT_TRUE(actions().empty());  // nothing is applied before DHCP is switched

    // Static addressing hands the three texts to the network script as words of their own.
    EXPECT_EQ(ask(":SYST:COMM:LAN:DHCP OFF"), kOk);
    // DHCP is kept as a number, 0 for OFF and 1 for ON, while the query answers the word.
    EXPECT_EQ(records().number(1, LDT_IF_DHCP), 0);
    EXPECT_EQ(ask(":SYST:COMM:LAN:DHCP?"), "OFF;+OK");
    EXPECT_EQ(ask(":SYST:COMM:LAN:DHCP ON"), kOk);
    EXPECT_EQ(records().number(1, LDT_IF_DHCP), 1);
    EXPECT_EQ(ask(":SYST:COMM:LAN:DHCP?"), "ON;+OK");
    // Exactly two actions, in request order: OFF runs the static form with the address, mask and
    // gateway set above, ON runs the dynamic form; the host name is passed to neither.
    EXPECT_EQ(actions(),
              (std::vector<std::string>{
                  "sudo /usr/local/bin/mx_kavri_network_config.sh static -a 10.1.2.3 -n 255.255.0.0 -g 10.1.0.1",
                  "sudo /usr/local/bin/mx_kavri_network_config.sh dynamic"}));
}

TEST_F(HostSettings, TextsThatAreNotWhatTheyClaimAreRefusedAndNothingIsStored)
{
    start(1);
    // Valid values are set first so the readback after the refusals can show that each of them was
    // kept.
    ASSERT_EQ(ask(":SYST:COMM:LAN:IPAD 10.1.2.3"), kOk);
    ASSERT_EQ(ask(":SYST:COMM:LAN:MASK 255.255.0.0"), kOk);
    ASSERT_EQ(ask(":SYST:COMM:LAN:GAT 10.1.0.1"), kOk);
    ASSERT_EQ(ask(":SYST:COMM:LAN:HOST bench-7"), kOk);
    // 300 characters give "Too much data" rather than an illegal value, so length is refused
    // separately from content.
    const std::string tooLong(300, '1');
    const struct {
        std::string message;
        std::string reply;
    } refused[] = {
        {":SYST:COMM:LAN:IPAD \"1.2.3.4;reboot\"", kIllegal},
        {":SYST:COMM:LAN:IPAD 10.1.2", kIllegal},
        {":SYST:COMM:LAN:IPAD \"" + tooLong + "\"", "-ERR -223, \"Too much data\""},
        {":SYST:COMM:LAN:MASK 255.0.255.0", kIllegal},
        {":SYST:COMM:LAN:GAT host.example", kIllegal},
        {":SYST:COMM:LAN:HOST \"bench 7\"", kIllegal},
        {":SYST:COMM:LAN:HOST \"x;reboot\"", kIllegal},
        {":SYST:COMM:LAN:HOST -bench", kIllegal},
        {":SYST:COMM:LAN:HOST " + std::string(31, 'h'), kIllegal},
        {":SYST:COMM:LAN:DNS 3,8.8.8.8", kIllegal},
        {":SYST:COMM:LAN:DNS 1,\"8.8.8.8;reboot\"", kIllegal},
        {":SYST:COMM:LAN:DHCP MAYBE", kIllegal},
    };
    for (const auto& r : refused) {
        // The trace is cut to 60 characters to keep the 300-character case readable.
        SCOPED_TRACE(r.message.substr(0, 60));
        EXPECT_EQ(ask(r.message), r.reply);
    }
    // One compound query reads all four values, joined by ";" with a single +OK at the end.
    EXPECT_EQ(ask(":SYST:COMM:LAN:IPAD?;MASK?;GAT?;HOST?"), "10.1.2.3;255.255.0.0;10.1.0.1;bench-7;+OK");
    // A single snapshot is taken so both checks read the same state.
    const HostRecords now = records();
    EXPECT_EQ(now.text(1, LDT_IF_ADDR), "10.1.2.3");
    EXPECT_EQ(now.text(1, LDT_HOST), "bench-7");
    EXPECT_TRUE(actions().empty());
    EXPECT_TRUE(logged("KavriX_setIpAddress: Invalid IP address"));
    EXPECT_TRUE(logged("KavriX_setIpAddress: Failed to retrieve a mandatory parameter 0"));
    EXPECT_TRUE(logged("KavriX_setNetworkDNS: Failed to retrieve a mandatory parameter 0"));
    EXPECT_TRUE(logged("KavriX_setDHCP: Failed to retrieve a mandatory parameter 0"));
}

TEST_F(HostSettings, DnsServersAreMirroredOnlyWhenAsked)
{
    start(1);
    ASSERT_TRUE(records().plant(1, LDT_IF_DNS1, "stale"));
    ASSERT_TRUE(records().plant(1, LDT_IF_DNS2, "stale"));
    // A set alone leaves the record stale; only the query below writes the server into it.
    EXPECT_EQ(ask(":SYST:COMM:LAN:DNS 2,8.8.4.4"), kOk);
    EXPECT_EQ(records().text(1, LDT_IF_DNS2), "stale");
    EXPECT_EQ(ask(":SYST:COMM:LAN:DNS? 2"), "8.8.4.4;+OK");
    EXPECT_EQ(records().text(1, LDT_IF_DNS2), "8.8.4.4");

    // An empty server text answers nothing, and nothing is written.
    EXPECT_EQ(ask(":SYST:COMM:LAN:DNS 1,\"\""), kOk);
    // The empty server is accepted on set, but the query fails while copying its output, and the
    // record stays untouched.
    EXPECT_EQ(ask(":SYST:COMM:LAN:DNS? 1"), "-ERR -223, \"Too much data\"");
    EXPECT_EQ(records().text(1, LDT_IF_DNS1), "stale");
    EXPECT_TRUE(logged("KavriX_getNetworkDNS: Failed to copy output data"));
    // Only indexes 1 and 2 exist, so index 3 is illegal for the query as it is for the set.
    EXPECT_EQ(ask(":SYST:COMM:LAN:DNS? 3"), kIllegal);
}

TEST_F(HostSettings, LanSettingsAnsweredOkAreKeptOverARestart)
{
    start(1);
    const char* const settings[] = {":SYST:COMM:LAN:HOST lan-keep-1",  ":SYST:COMM:LAN:DNS 1,9.9.9.9",
                                    ":SYST:COMM:LAN:DNS 2,1.0.0.1",    ":SYST:COMM:LAN:IPAD 10.1.2.3",
                                    ":SYST:COMM:LAN:MASK 255.255.0.0", ":SYST:COMM:LAN:GAT 10.1.0.1",
                                    ":SYST:COMM:LAN:DHCP OFF"};
    for (const char* setting : settings) ASSERT_EQ(ask(setting), kOk) << setting;
    // One compound query covers all seven values, and the same expected text is used before and
    // after the restart, so every value must come back.
    const std::string all = ":SYST:COMM:LAN:HOST?;DNS? 1;DNS? 2;IPAD?;MASK?;GAT?;DHCP?";
    const std::string kept = "lan-keep-1;9.9.9.9;1.0.0.1;10.1.2.3;255.255.0.0;10.1.0.1;OFF;+OK";
    ASSERT_EQ(ask(all), kept);
    restart();
    EXPECT_EQ(ask(all), kept);
}

TEST_F(HostSettings, LanSettingsThatCannotBePersistedAreRefusedAndNotUsed)
{
    start(1);
    // Read before the write failure is injected, so it holds the values of a normal start.
    const std::string before = ask(":SYST:COMM:LAN:HOST?;DNS? 1;DHCP?");
    // The variable is set before the restart so the new process sees it; from then on every
    // settings write fails.
    host.environment("KAVRI_SIM_FAIL=eeprom:write");
    restart();
    for (const char* setting :
         {":SYST:COMM:LAN:HOST lan-keep-2", ":SYST:COMM:LAN:DNS 1,9.9.9.9", ":SYST:COMM:LAN:DHCP OFF"})
        EXPECT_EQ(ask(setting), kExecution) << setting;
    // The readback equals the earlier one, so the refused values were not taken into use in memory
    // either.
    EXPECT_EQ(ask(":SYST:COMM:LAN:HOST?;DNS? 1;DHCP?"), before);
    // The network runs the mode the settings say.
    EXPECT_TRUE(actions().empty());
    EXPECT_TRUE(logged("LAN setting not persisted; the previous value stays."));
}

TEST_F(HostSettings, PortIsPersistedThenTheHostReboots)
{
    start(1);
    // Port 0 and anything above 65535 are out of range.
    for (const char* refused : {":SYST:COMM:LAN:PORT 0", ":SYST:COMM:LAN:PORT 65536", ":SYST:COMM:LAN:PORT 70000"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(ask(refused), kOutOfRange);
    }
    // A negative port is only checked to be some error: rfind with position 0 tests that the reply
    // starts with "-ERR ".
    EXPECT_EQ(ask(":SYST:COMM:LAN:PORT -5").rfind("-ERR ", 0), 0u);
    EXPECT_TRUE(actions().empty());
    const std::string before = ask(":SYST:COMM:LAN:PORT?");

    EXPECT_EQ(ask(":SYST:COMM:LAN:PORT 6000"), kOk);
    // A stored port triggers a reboot and no network script.
    EXPECT_EQ(actions(), (std::vector<std::string>{"sudo reboot"}));
    EXPECT_EQ(records().text(1, LDT_IF_PORT), "6000");
    EXPECT_EQ(ask(":SYST:COMM:LAN:PORT?"), "6000;+OK");
    // Confirms 6000 is not the starting value, so the readback cannot pass by chance.
    EXPECT_NE(before, "6000;+OK");

    // After the restart the host listens on the stored port.
    restart();
    // The restarted host listens on the port stored before the restart.
    EXPECT_EQ(host.port(), 6000);
    EXPECT_EQ(ask(":SYST:COMM:LAN:PORT?"), "6000;+OK");
}

TEST_F(HostSettings, PortThatCannotBePersistedFailsWithoutAReboot)
{
    start(1);
    host.environment("KAVRI_SIM_FAIL=eeprom:write");
    restart();
    EXPECT_EQ(ask(":SYST:COMM:LAN:PORT 6000"), kExecution);
    EXPECT_TRUE(actions().empty());
    // Only checks that the record does not hold 6000; its actual value is not asserted.
    EXPECT_NE(records().text(1, LDT_IF_PORT), "6000");
    EXPECT_TRUE(logged("SCPI port 6000 not persisted; no reboot."));
}

}  // namespace
