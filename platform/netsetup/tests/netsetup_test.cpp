// The network operations run as recorded privileged actions in a simulation build; the active
// address comes from the simulated board's file.
#include "netsetup.h"

#include "active_ipv4.h"

#include "sim_env/sim_env.h"
#include "testsupport/actions_log.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavri::testsupport::recordedActions;
using kavri::testsupport::recordedCommands;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;

// Every recorded network-script action begins with this command text.
const std::string kScript = "sudo /usr/local/bin/mx_kavri_network_config.sh";

class NetSetup : public ::testing::Test {
protected:
    // These tests need the simulated paths: on hardware the script would run for real and
    // get_active_ipv4 would read the system.
    void SetUp() override { ASSERT_FALSE(kavri::hardwareBuild()); }

    TempRoot m_root;  // also KAVRI_ROOT
    // Removes KAVRI_SIM_FAIL for the test, so scripts succeed unless a test sets it itself.
    ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
};

TEST_F(NetSetup, StaticAndDhcpRunTheNetworkScriptInDeviceConfigsForms)
{
    EXPECT_EQ(netcfg_set_static("10.0.0.5", "255.255.255.0", "10.0.0.1", "10.0.0.53", "8.8.8.8"), 0);
    EXPECT_EQ(netcfg_set_static("10.0.0.6", "255.255.0.0", "10.0.0.1", nullptr, "0.0.0.0"), 0);
    // With only the second server given, just that one appears, as a single -d.
    EXPECT_EQ(netcfg_set_static("10.0.0.7", "255.0.0.0", "10.0.0.1", "0.0.0.0", "10.0.0.54"), 0);
    EXPECT_EQ(netcfg_set_dhcp_on(), 0);
    // Each static call records two actions, address then dns, each followed by its exit status
    // after "=>".
    EXPECT_EQ(recordedActions(m_root.path()), (std::vector<std::string>{
                                                  kScript + " static -a 10.0.0.5 -n 255.255.255.0 -g 10.0.0.1 => 0",
                                                  kScript + " dns -d 10.0.0.53 -d 8.8.8.8 => 0",
                                                  kScript + " static -a 10.0.0.6 -n 255.255.0.0 -g 10.0.0.1 => 0",
                                                  kScript + " dns => 0",
                                                  kScript + " static -a 10.0.0.7 -n 255.0.0.0 -g 10.0.0.1 => 0",
                                                  kScript + " dns -d 10.0.0.54 => 0",
                                                  kScript + " dynamic => 0",
                                              }));
}

TEST_F(NetSetup, AnythingButDottedQuadsIsRefusedBeforeTheScriptRuns)
{
    const struct {
        const char* address;
        const char* mask;
        const char* gateway;
        const char* dns1;
        const char* dns2;
    } cases[] = {
        {nullptr, "255.255.255.0", "10.0.0.1", nullptr, nullptr},
        {"10.0.0.5", nullptr, "10.0.0.1", nullptr, nullptr},
        {"10.0.0.5", "255.255.255.0", nullptr, nullptr, nullptr},
        {"10.0.0.5;reboot", "255.255.255.0", "10.0.0.1", nullptr, nullptr},
        {"-rf", "255.255.255.0", "10.0.0.1", nullptr, nullptr},
        {"10.0.0.5", "255.255.255.0", "10.0.0.1", "$(reboot)", nullptr},
        {"10.0.0.5", "255.255.255.0", "10.0.0.1", nullptr, "dns.example"},
        {"", "255.255.255.0", "10.0.0.1", nullptr, nullptr},
    };
    // Nulls, appended shell text, a leading dash, a host name and an empty string all fail the
    // dotted-quad check, so each call returns -1 and the log stays empty.
    for (const auto& c : cases) EXPECT_EQ(netcfg_set_static(c.address, c.mask, c.gateway, c.dns1, c.dns2), -1);
    EXPECT_TRUE(recordedActions(m_root.path()).empty());
}

TEST_F(NetSetup, AFailingScriptIsReportedAndTheDnsFormIsNotRunAfterIt)
{
    ScopedEnv failing("KAVRI_SIM_FAIL", "script:mx_kavri_network_config.sh:1:5");
    // This fail setting makes the address step return 5, which netcfg_set_static passes back
    // unchanged.
    EXPECT_EQ(netcfg_set_static("10.0.0.5", "255.255.255.0", "10.0.0.1", "10.0.0.53", nullptr), 5);
    // Only the static command is recorded, because the dns step is skipped after the failure.
    EXPECT_EQ(recordedCommands(m_root.path()),
              (std::vector<std::string>{kScript + " static -a 10.0.0.5 -n 255.255.255.0 -g 10.0.0.1"}));
    ScopedEnv dhcpFails("KAVRI_SIM_FAIL", "script:mx_kavri_network_config.sh");
    // The bare script setting makes the call fail, so the DHCP form returns non-zero.
    EXPECT_NE(netcfg_set_dhcp_on(), 0);
}

TEST_F(NetSetup, TheActiveAddressComesFromTheSimulatedBoardsFile)
{
    char ifname[NETCFG_TEXT_SIZE], address[NETCFG_TEXT_SIZE], mask[NETCFG_TEXT_SIZE], gateway[NETCFG_TEXT_SIZE];
    EXPECT_EQ(get_active_ipv4(ifname, address, mask, gateway), -1);  // no file: no answer
    // A null buffer is refused before any lookup.
    EXPECT_EQ(get_active_ipv4(nullptr, address, mask, gateway), -1);

    ASSERT_TRUE(m_root.writeFile("var/lib/kavri-sim/net/active_ipv4", "usb0 127.0.7.1 255.255.255.252 0.0.0.0\n"));
    ASSERT_EQ(get_active_ipv4(ifname, address, mask, gateway), 0);
    EXPECT_STREQ(ifname, "usb0");
    EXPECT_STREQ(address, "127.0.7.1");
    EXPECT_STREQ(mask, "255.255.255.252");
    EXPECT_STREQ(gateway, "0.0.0.0");

    ASSERT_TRUE(m_root.writeFile("var/lib/kavri-sim/net/active_ipv4", "eth0 10.0.0.5 255.255.255.0\n"));
    // Three fields make a malformed line, so the call fails after the buffers were already zeroed.
    EXPECT_EQ(get_active_ipv4(ifname, address, mask, gateway), -1);
    EXPECT_STREQ(address, "");  // zeroed, not left from the last answer
}

TEST(NetSetupParse, ActiveAddressLines)
{
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"usb0 127.0.7.1 255.255.255.0 0.0.0.0", true},
        {"  eth0\t192.168.1.20  255.255.255.0 192.168.1.1\n", true},
        {"eth0 192.168.1.20 255.255.255.0", false},
        {"eth0 192.168.1.20 255.255.255.0 192.168.1.1 extra", false},
        {"eth0 192.168.1.256 255.255.255.0 192.168.1.1", false},
        {"eth0 192.168.001.020x 255.255.255.0 192.168.1.1", false},
        {"a-very-long-interface-name 10.0.0.1 255.0.0.0 10.0.0.2", false},
        {"../x 10.0.0.1 255.0.0.0 10.0.0.2", false},
        {"", false},
    };
    // The cases expect leading blanks, tabs and a line end to pass, and missing or extra fields,
    // an octet above 255, trailing text in an address, a name over 15 characters and a slash in
    // the name to be refused.
    for (const auto& c : cases) {
        netsetup::ActiveIpv4 active;
        EXPECT_EQ(netsetup::parseActiveIpv4(c.text, active), c.valid) << c.text;
    }
}

TEST(NetSetupParse, TheDefaultRouteOfTheKernelsTable)
{
    const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const struct {
        std::string rows;
        bool found;
        const char* ifname;
        const char* gateway;
    } cases[] = {
        {"eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
         "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
         true, "eth0", "192.168.1.1"},
        {"usb0\t0007000A\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
         "usb0\t00000000\t0107000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
         true, "usb0", "10.0.7.1"},
        {"eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", false, "", ""},  // not up
        {"eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", false, "", ""},  // no default
        {"eth0\t00000000\tnothex!!\t0003\n", false, "", ""},
        {"", false, "", ""},
    };
    // The default route may come before or after other rows; a route without RTF_UP (flags 0002),
    // a table with no 00000000 destination, a non-hex gateway and an empty table give no answer.
    for (const auto& c : cases) {
        std::string ifname, gateway;
        EXPECT_EQ(netsetup::parseDefaultRoute(header + c.rows, ifname, gateway), c.found) << c.rows;
        // Outputs are written only on success, so the failing cases keep the empty strings they
        // started with.
        EXPECT_EQ(ifname, c.ifname);
        EXPECT_EQ(gateway, c.gateway);
    }
}

TEST(NetSetupParse, TheMachinesOwnAnswerIsWellFormedWhenThereIsOne)
{
    // Reads only: the interfaces of the machine the test runs on, which may have none.
    netsetup::ActiveIpv4 active;
    // The answer depends on the machine running the test, so it skips instead of failing when
    // systemActiveIpv4 finds nothing.
    if (!netsetup::systemActiveIpv4(active)) GTEST_SKIP() << "no IPv4 interface besides the loopback";
    netsetup::ActiveIpv4 reparsed;
    // Rebuilding the line from the live answer checks that systemActiveIpv4 yields fields
    // parseActiveIpv4 accepts, including the gateway it filled in.
    EXPECT_TRUE(netsetup::parseActiveIpv4(
        active.ifname + " " + active.address + " " + active.mask + " " + active.gateway, reparsed));
}

}  // namespace
