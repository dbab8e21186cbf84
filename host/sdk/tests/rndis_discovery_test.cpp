// Module link discovery over simulated sysfs trees in a temporary KAVRI_ROOT.
#include "instrument_sdk/rndis_discovery.h"

#include "sim_env/sim_env.h"
#include "testsupport/net_lease.h"
#include "testsupport/scoped_env.h"
#include "testsupport/sim_net_links.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using kavri::testsupport::ScopedEnv;
using kavri::testsupport::SimNetLink;
using kavri::testsupport::SubnetLease;
using kavri::testsupport::TempRoot;

class RndisDiscovery : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_root.valid()); }

    void addLink(const SimNetLink& link) { ASSERT_TRUE(kavri::testsupport::writeSimNetLink(m_root, link)); }

    // Fills a buffer of devsNo slots and keeps only the slots the scan reports as written, so two
    // matching links with the default 8 slots give a vector of 2. A negative count fails the
    // expectation and yields an empty vector, so callers' size checks still run.
    std::vector<rndis_device_t> scan(int devsNo = 8)
    {
        std::vector<rndis_device_t> found(devsNo);
        const int count = scan_rndis_devices(found.data(), devsNo);
        EXPECT_GE(count, 0);
        found.resize(count < 0 ? 0 : count);
        return found;
    }

    // Keys the devices by interface name so tests need not depend on the order readdir returns.
    static std::map<std::string, rndis_device_t> byName(const std::vector<rndis_device_t>& devices)
    {
        std::map<std::string, rndis_device_t> named;
        for (const auto& device : devices) named[device.ifname] = device;
        return named;
    }

    // Interface names as readdir gives them.
    std::vector<std::string> directoryOrder()
    {
        // Interface names in the order the scan itself would meet them, read from the same
        // sys/class/net folder under the root.
        std::vector<std::string> names;
        DIR* dir = ::opendir(m_root.file("sys/class/net").c_str());
        // A missing folder yields no names, which the caller's size check then reports.
        if (!dir) return names;
        // Any entry starting with a dot is skipped, which drops "." and ".." along with hidden
        // names.
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        ::closedir(dir);
        return names;
    }

    TempRoot m_root;
};

TEST_F(RndisDiscovery, ListsOnlyRndisLinksWithTheirUsbIdAndAddress)
{
    // Each link is given as interface name, USB id, driver and address. Only the two rndis_host
    // links should be listed. The r8152 link and the link with no device or driver must be left
    // out.
    addLink({"usb0", "1-1:1.0", "rndis_host", "192.168.7.2"});
    addLink({"usb1", "1-2:1.0", "rndis_host", "192.168.9.2"});
    addLink({"eth0", "2-1:1.0", "r8152", "10.0.0.5"});
    addLink({"lo", "", "", "127.0.0.1"});

    const auto named = byName(scan());
    ASSERT_EQ(named.size(), 2u);
    ASSERT_EQ(named.count("usb0"), 1u);
    ASSERT_EQ(named.count("usb1"), 1u);
    EXPECT_STREQ(named.at("usb0").usb_id, "1-1:1.0");
    EXPECT_STREQ(named.at("usb0").ipv4, "192.168.7.2");
    EXPECT_STREQ(named.at("usb1").usb_id, "1-2:1.0");
    EXPECT_STREQ(named.at("usb1").ipv4, "192.168.9.2");
}

TEST_F(RndisDiscovery, UsbIdIsTheResolvedDevicePathsLastComponent)
{
    // The device link goes through another link; the id is that of the folder it ends in.
    addLink({"usb0", "1-1:1.0", "rndis_host", "192.168.7.2"});
    // An extra link, sys/devices/alias, points at the real device folder, so the device path needs
    // two hops to resolve.
    ASSERT_EQ(::symlink(m_root.file("sys/devices/usb/1-1:1.0").c_str(), m_root.file("sys/devices/alias").c_str()), 0);
    const std::string device = kavri::testsupport::simNetInterfaceFolder(m_root, "usb0") + "/device";
    ASSERT_EQ(::unlink(device.c_str()), 0);
    // The relative target's own last component is "alias", so the expected id "1-1:1.0" only comes
    // out if the scan resolves the full path rather than reading the link text.
    ASSERT_EQ(::symlink("../../../devices/alias", device.c_str()), 0);

    const auto found = scan();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0].usb_id, "1-1:1.0");
}

TEST_F(RndisDiscovery, FindsTheLinkInTheModulesNetwork)
{
    addLink({"usb0", "1-1:1.0", "rndis_host", "192.168.7.2"});
    addLink({"usb1", "1-2:1.0", "rndis_host", "192.168.9.2"});
    auto found = scan();
    ASSERT_EQ(found.size(), 2u);
    // Fixed order for the answer the table expects.
    if (std::strcmp(found[0].ifname, "usb0") != 0) std::swap(found[0], found[1]);

    // Each case pairs an address text with the expected device index, or -1 for no match.
    const struct {
        const char* ip;
        int index;
    } cases[] = {
        {"192.168.9.1", 1},    {"192.168.7.1", 0},   {"192.168.7.254", 0},
        {"192.168.8.1", -1},   {"192.169.7.1", -1},  {"192.168.9", -1},
        {"192.168.9.1.", -1},  {"usb1", -1},         {"", -1},
        {"192.168.9.256", -1}, {" 192.168.9.1", -1}, {"192.168.9.1/24", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(find_device_subnet(found.data(), 2, c.ip), c.index) << c.ip;
}

TEST_F(RndisDiscovery, LinkWithoutAddressIsListedAndNeverMatches)
{
    addLink({"usb0", "1-1:1.0", "rndis_host", ""});
    const auto found = scan();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0].ipv4, "");
    EXPECT_EQ(find_device_subnet(found.data(), 1, "0.0.0.1"), -1);
    EXPECT_EQ(find_device_subnet(found.data(), 1, "192.168.7.1"), -1);
}

TEST_F(RndisDiscovery, BadAddressFilesLeaveTheAddressEmpty)
{
    const std::string contents[] = {"",
                                    "\n",
                                    "192.168.7\n",
                                    "192.168.7.2 192.168.7.3\n",
                                    "192.168.7.2\n\n",
                                    " 192.168.7.2\n",
                                    "192.168.7.300\n",
                                    "0x7f.0.0.1\n",
                                    "fe80::1\n",
                                    std::string("192.168.7.2\0garbage", 19),
                                    "192.168.7.2"};
    int n = 0;
    for (const std::string& content : contents) {
        // n is post-incremented for the name and read again for the USB id, so usb0 gets
        // "1-1:1.0", usb1 gets "1-2:1.0", and so on. This keeps every USB id distinct.
        const std::string ifname = "usb" + std::to_string(n++);
        addLink({ifname, "1-" + std::to_string(n) + ":1.0", "rndis_host", ""});
        ASSERT_TRUE(m_root.writeFile("var/lib/kavri-sim/net/" + ifname + "/ipv4", content));
    }
    // An address file that is a folder.
    addLink({"usbdir", "9-9:1.0", "rndis_host", ""});
    ASSERT_TRUE(m_root.makeFolder("var/lib/kavri-sim/net/usbdir/ipv4"));

    // Twelve links (eleven contents plus usbdir) exceed the default 8 slots, hence 32.
    const auto named = byName(scan(32));
    ASSERT_EQ(named.size(), static_cast<size_t>(n) + 1);
    for (const auto& [name, device] : named) {
        // The last content is a valid address without a line end.
        const std::string expected = name == "usb" + std::to_string(n - 1) ? "192.168.7.2" : "";
        EXPECT_EQ(std::string(device.ipv4), expected) << name;
    }
}

TEST_F(RndisDiscovery, StopsAtTheCountInDirectoryOrder)
{
    // The expected first name comes from readdir, not from sorting, so the test holds whatever
    // order the filesystem returns.
    addLink({"usbb", "1-1:1.0", "rndis_host", "192.168.7.2"});
    addLink({"usba", "1-2:1.0", "rndis_host", "192.168.8.2"});
    const auto order = directoryOrder();
    ASSERT_EQ(order.size(), 2u);

    rndis_device_t found[2] = {};
    // Slot 1 is filled with the byte 0x5a so any write past the count of 1 shows up byte by byte
    // below.
    std::memset(&found[1], 0x5a, sizeof found[1]);
    EXPECT_EQ(scan_rndis_devices(found, 1), 1);
    EXPECT_EQ(std::string(found[0].ifname), order[0]);
    // Nothing past the count is written.
    const unsigned char* untouched = reinterpret_cast<const unsigned char*>(&found[1]);
    for (size_t i = 0; i < sizeof found[1]; ++i) ASSERT_EQ(untouched[i], 0x5a) << i;
}

TEST_F(RndisDiscovery, SkipsBrokenEntriesWithoutOverrunningAField)
{
    addLink({"usb0", "1-1:1.0", "rndis_host", "192.168.7.2"});
    // Dot names, a dangling device link, a looping one, a driver link that is a plain file.
    addLink({".hidden", "3-1:1.0", "rndis_host", "192.168.10.2"});
    ASSERT_TRUE(m_root.makeFolder("sys/class/net/dangling"));
    ASSERT_EQ(
        ::symlink(m_root.file("sys/devices/usb/gone").c_str(), m_root.file("sys/class/net/dangling/device").c_str()),
        0);
    ASSERT_TRUE(m_root.makeFolder("sys/class/net/loop"));
    ASSERT_EQ(::symlink("device", m_root.file("sys/class/net/loop/device").c_str()), 0);
    ASSERT_TRUE(m_root.writeFile("sys/devices/usb/4-1:1.0/driver", "rndis_host"));
    ASSERT_TRUE(m_root.makeFolder("sys/class/net/plain"));
    ASSERT_EQ(
        ::symlink(m_root.file("sys/devices/usb/4-1:1.0").c_str(), m_root.file("sys/class/net/plain/device").c_str()),
        0);
    // A driver link whose target is a name that merely ends in the driver's name.
    addLink({"eth1", "5-1:1.0", "not_rndis_host", "192.168.11.2"});

    // Long names are cut to their fields and stay terminated.
    const std::string longName(40, 'n');
    const std::string longUsb(200, 'u');
    addLink({longName, longUsb, "rndis_host", ""});
    // The address is looked up under the 15-character name the device record holds, not the
    // 40-character one.
    ASSERT_TRUE(m_root.writeFile("var/lib/kavri-sim/net/" + longName.substr(0, 15) + "/ipv4", "192.168.12.2\n"));

    // A driver link of the longest readable length (4095 characters) still counts.
    const std::string tail = "/rndis_host";
    std::string longTarget;
    while (longTarget.size() + tail.size() < 4095) longTarget += longTarget.size() % 200 == 0 ? "/" : "x";
    longTarget += tail;
    ASSERT_EQ(longTarget.size(), 4095u);
    // The link starts with driver r8152, so it can only be listed through the replaced
    // 4095-character driver link that ends in rndis_host.
    addLink({"usblong", "6-1:1.0", "r8152", ""});
    const std::string driverLink = m_root.file("sys/devices/usb/6-1:1.0/driver");
    ASSERT_EQ(::unlink(driverLink.c_str()), 0);
    ASSERT_EQ(::symlink(longTarget.c_str(), driverLink.c_str()), 0);

    const auto named = byName(scan());
    ASSERT_EQ(named.size(), 3u);
    EXPECT_EQ(named.count("usb0"), 1u);
    EXPECT_EQ(named.count("usblong"), 1u);
    const std::string cut = longName.substr(0, 15);
    ASSERT_EQ(named.count(cut), 1u);
    // The interface name is cut to 15 characters and the USB id to 63, and both still compare as
    // proper strings.
    EXPECT_EQ(std::string(named.at(cut).usb_id), longUsb.substr(0, 63));
    EXPECT_STREQ(named.at(cut).ipv4, "192.168.12.2");
}

TEST_F(RndisDiscovery, RefusesNullArgumentsAndCounts)
{
    addLink({"usb0", "1-1:1.0", "rndis_host", "192.168.7.2"});
    rndis_device_t devices[1] = {};
    // A null buffer and a count of zero or below are refused with -1 before anything is read.
    EXPECT_EQ(scan_rndis_devices(nullptr, 1), -1);
    EXPECT_EQ(scan_rndis_devices(devices, 0), -1);
    EXPECT_EQ(scan_rndis_devices(devices, -3), -1);

    ASSERT_EQ(scan_rndis_devices(devices, 1), 1);
    EXPECT_EQ(find_device_subnet(nullptr, 1, "192.168.7.1"), -1);
    EXPECT_EQ(find_device_subnet(devices, 0, "192.168.7.1"), -1);
    EXPECT_EQ(find_device_subnet(devices, -1, "192.168.7.1"), -1);
    EXPECT_EQ(find_device_subnet(devices, 1, nullptr), -1);
    EXPECT_EQ(find_device_subnet(devices, 1, "192.168.7.1"), 0);

    // An address field without a terminator is never read past.
    std::memset(devices[0].ipv4, '1', sizeof devices[0].ipv4);
    // With ipv4 filled with '1' and no terminator, the match must fail rather than read past the
    // field.
    EXPECT_EQ(find_device_subnet(devices, 1, "192.168.7.1"), -1);

    char ip[16];
    EXPECT_EQ(get_ipv4(nullptr, ip, sizeof ip), -1);
    EXPECT_EQ(get_ipv4("usb0", nullptr, sizeof ip), -1);
    EXPECT_EQ(get_ipv4("usb0", ip, 0), -1);
    EXPECT_EQ(get_ipv4("usb0", ip, 11), -1);  // "192.168.7.2" needs 12
    // Twelve bytes hold the 11 characters plus the terminator, and success is 0.
    ASSERT_EQ(get_ipv4("usb0", ip, 12), 0);
    EXPECT_STREQ(ip, "192.168.7.2");
}

TEST_F(RndisDiscovery, GetIpv4ReadsOnlyTheSimulatedBoard)
{
    // Names that would leave the simulated board's folder, and one with no file.
    ASSERT_TRUE(m_root.writeFile("var/lib/kavri-sim/ipv4", "192.168.7.2\n"));
    // These files sit where "", ".", ".." or "../net" would reach if joined onto the per-link net
    // folder. Each name must still be refused; "usb9" and "lo" have no address file at all.
    ASSERT_TRUE(m_root.writeFile("var/lib/ipv4", "192.168.7.2\n"));
    char ip[16];
    for (const char* name : {"", ".", "..", "../net", "a/b", "usb9", "lo"})
        EXPECT_EQ(get_ipv4(name, ip, sizeof ip), -1) << name;
}

TEST_F(RndisDiscovery, MissingInterfaceFolderFailsWithOneLine)
{
    // No sys/class/net under the root.
    rndis_device_t devices[1];
    ::testing::internal::CaptureStderr();
    // No link was added, so sys/class/net does not exist under the root. The error names the path
    // as "/sys/class/net" without the temporary root and is a single newline-terminated line.
    EXPECT_EQ(scan_rndis_devices(devices, 1), -1);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.rfind("opendir(/sys/class/net): ", 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
}

TEST(RndisDiscoveryWithoutRoot, MissingRootFailsLikeAMissingFolder)
{
    // With KAVRI_ROOT unset, discovery fails with the same opendir message as a missing folder,
    // and get_ipv4 fails too.
    ScopedEnv noRoot("KAVRI_ROOT", nullptr);
    rndis_device_t devices[1];
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(scan_rndis_devices(devices, 1), -1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("opendir(/sys/class/net)"), std::string::npos);
    char ip[16];
    EXPECT_EQ(get_ipv4("lo", ip, sizeof ip), -1);
}

TEST_F(RndisDiscovery, EachSimulatedModuleIsFoundOnItsOwnLink)
{
    // The lease can fail to be acquired, hence the assertion before it is dereferenced. Its prefix
    // is handed to the code under test through KAVRI_MODULE_SUBNET.
    const auto lease = SubnetLease::acquire();
    ASSERT_TRUE(lease);
    ScopedEnv subnet("KAVRI_MODULE_SUBNET", lease->prefix());
    for (int n = 1; n <= 4; ++n)
        addLink(
            {"usb" + std::to_string(n - 1), "1-" + std::to_string(n) + ":1.0", "rndis_host", lease->address(6 + n, 2)});
    addLink({"eth0", "2-1:1.0", "r8152", lease->address(0, 2)});

    const auto found = scan(4);
    ASSERT_EQ(found.size(), 4u);
    for (int n = 1; n <= 4; ++n) {
        const std::string module = kavri::moduleAddress(n);
        // Module n's address must be lease address (6+n, 1), which shares its network with link
        // usb(n-1) and so selects that link.
        ASSERT_EQ(module, lease->address(6 + n, 1));
        const int index = find_device_subnet(found.data(), static_cast<int>(found.size()), module.c_str());
        ASSERT_GE(index, 0) << module;
        EXPECT_EQ(std::string(found[index].ifname), "usb" + std::to_string(n - 1)) << module;
    }
    // Module 5 has no link of its own, so no device matches.
    EXPECT_EQ(find_device_subnet(found.data(), 4, kavri::moduleAddress(5).c_str()), -1);
}

}  // namespace
