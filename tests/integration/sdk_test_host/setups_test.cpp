// The boot setup and the network refresh of sdk_test_host on a leased 127.k, with scripted
// modules (FakeModule): what the start-up's recall sends each module, what it leaves alone,
// the factory fallback, and the refresh that SIGUSR1 asks for.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "datakavri/datakavri.h"
#include "host_records.h"
#include "testsupport/fake_module.h"
#include "testsupport/sdk_test_host.h"

namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;
using Records = kavri::testsupport::HostRecords;

// The headers a recall sends each live module, in order: the parameters, then the switches.
const char* const kPushedHeaders[] = {":INITiate:CONTinuous",
                                      ":TRIGger:SOURce",
                                      ":TRIGger:EDGe",
                                      ":TRIGger:ADVance",
                                      ":TRIGger:COUNt",
                                      ":TRIGger:DELay",
                                      ":TRIGger:TIMer:TIME",
                                      ":FREQuency",
                                      ":POWer",
                                      ":PHASe",
                                      ":ROSCillator:OUTP:FREQuency",
                                      ":AM:SOURce",
                                      ":AM:INTernal:FREQuency",
                                      ":AM:DEPTh",
                                      ":FM:SOURce",
                                      ":FM:INTernal:FREQuency",
                                      ":FM:DEViation",
                                      ":PM:INTernal:FREQuency",
                                      ":PM:DEViation",
                                      ":PULSe:SOURce",
                                      ":PULSe:FREQuency",
                                      ":PULSe:WIDTh",
                                      ":FRSWeep:STARt",
                                      ":FRSWeep:STOP",
                                      ":FRSWeep:STEPs",
                                      ":FRSWeep:TIME",
                                      ":FRSWeep:DIRection",
                                      ":PRSWeep:STARt",
                                      ":PRSWeep:STOP",
                                      ":PRSWeep:STEPs",
                                      ":PRSWeep:TIME",
                                      ":PRSWeep:DIRection",
                                      ":OUTPut",
                                      ":AM",
                                      ":FM",
                                      ":PM",
                                      ":PULSe",
                                      ":FRSWeep",
                                      ":PRSWeep"};

// Fixture of one host and two scripted modules on the host's subnet; each test starts only the
// modules it needs, so a module left unstarted is one the host cannot reach.
class HostSetups : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The modules are built from the host's subnet, so the host must be valid before they are
        // created.
        ASSERT_TRUE(host.valid()) << host.errorText();
        // Module n is stored at index n - 1; the modules are created here but not started.
        for (int n : {1, 2}) modules.push_back(std::make_unique<FakeModule>(host.subnet(), n));
    }

    // The settings module n received from the host: its queries and readiness requests left out.
    std::vector<std::string> settings(int n) const
    {
        // Each kept message still ends in "\r\n", and any message holding a '?' anywhere is
        // dropped, so the count and indexes below cover settings only.
        std::vector<std::string> lines;
        // received() returns everything the module got since it started, so across restarts the
        // list keeps growing and earlier pushes stay at its front.
        for (const std::string& message : modules[n - 1]->received())
            if (message.find('?') == std::string::npos) lines.push_back(message);
        return lines;
    }
    // One Records built from this path is polled repeatedly in the last test, so its reads must
    // follow the host's later writes.
    std::string records() { return host.root().file("dev/shm/kavriData"); }
    static std::string preset(int ch, int index)
    {
        // For example, preset(2, 3) gives "home/kavri/orvak/preset/2/preset-3.json": one folder
        // per channel, the setup index in the file name.
        return "home/kavri/orvak/preset/" + std::to_string(ch) + "/preset-" + std::to_string(index) + ".json";
    }

    SdkTestHost host;
    std::vector<std::unique_ptr<FakeModule>> modules;
};

TEST_F(HostSetups, TheBootRecallPushesEachLiveModuleInOrder)
{
    // Both modules listen before the host starts, so the start-up's recall finds them live.
    for (auto& module : modules) ASSERT_TRUE(module->start());
    ASSERT_TRUE(host.modules(2).moduleWait(30).start()) << host.errorText();
    for (int n : {1, 2}) {
        SCOPED_TRACE("module " + std::to_string(n));
        const std::vector<std::string> lines = settings(n);
        // One setting per header: 32 parameters, then 7 switches, 39 lines in all.
        ASSERT_EQ(lines.size(), std::size(kPushedHeaders));
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string header = kPushedHeaders[i];
            // The line must begin with its header followed by one space.
            EXPECT_EQ(lines[i].rfind(header + " ", 0), 0u) << lines[i];
            // For ":FREQuency 1000000000\r\n" the search starts at 12, and the first space, CR, LF
            // or ';' found must be the '\r' at size() - 2, so the value is a single word and no
            // second command shares the line.
            EXPECT_EQ(lines[i].find_first_of(" \r\n;", header.size() + 1), lines[i].size() - 2) << lines[i];
            EXPECT_EQ(lines[i].substr(lines[i].size() - 2), "\r\n");
        }
        // The factory setup: the module data base's defaults, the output off.
        EXPECT_EQ(lines[7], ":FREQuency 1000000000\r\n");
        // Index 32 is the first switch, ":OUTPut", right after the 32 parameters.
        EXPECT_EQ(lines[32], ":OUTPut OFF\r\n");
    }
    const Records records(this->records());
    EXPECT_EQ(records.number(1, LDT_CHAN_STAT), 1);
    EXPECT_EQ(records.number(2, LDT_CHAN_STAT), 1);
    // Setup 0 is both the one configured and the one in force.
    EXPECT_TRUE(host.root().loggedLine("boot setup configured 0, in force 0"));
}

TEST_F(HostSetups, AModuleThatIsNotLiveGetsNothingAndReadsOff)
{
    ASSERT_TRUE(modules[0]->start());
    // A wait of 2 rather than 30 keeps the start-up from being held long by the module that never
    // answers.
    ASSERT_TRUE(host.modules(2).moduleWait(2).start()) << host.errorText();
    EXPECT_EQ(settings(1).size(), std::size(kPushedHeaders));
    const Records records(this->records());
    EXPECT_EQ(records.number(1, LDT_CHAN_STAT), 1);
    // The unreachable module reads 0 while the live one reads 1.
    EXPECT_EQ(records.number(2, LDT_CHAN_STAT), 0);
    // A down module is not reported as a failure to load the defaults.
    EXPECT_FALSE(host.root().logged("Failed to load default database on boot"));
}

TEST_F(HostSetups, AMissingBootSetupFallsBackToTheFactorySetupAndStaysConfigured)
{
    for (auto& module : modules) ASSERT_TRUE(module->start());
    // Setup 3 of module 1 only, with another frequency.
    const std::string factory = host.root().readFile("home/kavri/orvak/json/ch1.json");
    // The match includes the tab exactly as the factory file writes it; if that layout changes,
    // the assert below stops the test rather than letting it write an unchanged file.
    const std::string frequency = "\"Frequency\":\t1000000000,";
    const size_t at = factory.find(frequency);
    ASSERT_NE(at, std::string::npos);
    std::string setup = factory;
    setup.replace(at, frequency.size(), "\"Frequency\":\t3000000000,");
    // Only channel 1 gets setup 3, so validating the boot setup fails for module 2.
    ASSERT_TRUE(host.root().writeFile(preset(1, 3), setup));
    // The restart passes bootSetup(-1) instead of 3, so any 3 seen afterwards must come from the
    // host's own stored setting.
    const auto restart = [&] {
        ASSERT_TRUE(host.stop().exited);
        ::unlink(host.root().file("run/kavri/scpi-ready").c_str());
        ASSERT_TRUE(host.bootSetup(-1).start()) << host.errorText();
    };

    // A user stored boot setup 3; module 2 has no file of it.
    ASSERT_TRUE(host.modules(2).moduleWait(30).bootSetup(3).start()) << host.errorText();
    // Three steps in order: validation finds module 2's file missing, the factory setup 0 is
    // loaded, and 3 stays configured while 0 is in force.
    EXPECT_TRUE(host.root().loggedLine("Validation Failed: Config 3 missing for Module 2"));
    EXPECT_TRUE(host.root().loggedLine("Boot setup 3 not usable, loading factory setup 0"));
    EXPECT_TRUE(host.root().loggedLine("boot setup configured 3, in force 0"));
    // Module 1 gets the factory frequency, not the 3000000000 of its own setup 3.
    EXPECT_EQ(settings(1)[7], ":FREQuency 1000000000\r\n");

    // The next start-up reads 3 from the store again.
    restart();
    const std::string log = host.root().syslogText();
    const std::string line = "boot setup configured 3, in force 0";
    // First and last positions differ only when the line appears at least twice, once for each
    // start-up.
    EXPECT_NE(log.find(line), log.rfind(line));

    // With module 2's file there, setup 3 is recalled.
    ASSERT_TRUE(host.root().writeFile(preset(2, 3), host.root().readFile("home/kavri/orvak/json/ch2.json")));
    // Pushes pile up in the running module's list, so before + 7 is the frequency line of the
    // newest recall.
    const size_t before = settings(1).size();
    restart();
    EXPECT_TRUE(host.root().loggedLine("boot setup configured 3, in force 3"));
    EXPECT_EQ(settings(1).at(before + 7), ":FREQuency 3000000000\r\n");
    // The setup number is read from the recalled file's content, not from the index 3 that was
    // asked for.
    EXPECT_EQ(Records(records()).number(1, LDT_SETUP_NO), 0);  // as the file says
}

TEST_F(HostSetups, SigusrOneRefreshesTheNetworkElements)
{
    // The simulated network script answers with this file's text, which each refresh below
    // overwrites.
    const std::string state = "var/lib/kavri-sim/net/get_net_config";
    ASSERT_TRUE(host.modules(2).start()) << host.errorText();
    const Records records(this->records());
    // Six text elements of one channel, in a fixed order that matches the expected vectors.
    const auto lan = [&](uint32_t ch) {
        std::vector<std::string> texts;
        for (KavriElement e : {LDT_IF_NAME, LDT_IF_ADDR, LDT_IF_MASK, LDT_IF_GATE, LDT_IF_MAC, LDT_IF_PORT})
            texts.push_back(records.text(ch, e));
        return texts;
    };
    // The start-up's refresh: the simulated script's line and the settings' port.
    const std::string port = std::to_string(host.port());
    const std::vector<std::string> initial = {
        "eth0", host.address(), "255.255.255.0", host.subnet().address(0, 254), "02:00:00:00:00:01", port};
    EXPECT_EQ(lan(1), initial);
    EXPECT_EQ(lan(2), initial);
    EXPECT_EQ(records.number(2, LDT_IF_DHCP), 0);

    const auto refresh = [&](const std::string& answer, const std::string& logLine) {
        // Fails early when the answer cannot be written or the signal cannot be sent; otherwise
        // waits up to 10 s for the log line.
        if (!host.root().writeFile(state, answer) || !host.process().signal(SIGUSR1)) return false;
        return pollUntil([&] { return host.root().loggedLine(logLine); }, 10s);
    };
    ASSERT_TRUE(refresh("Dynamic wlan0 10.1.2.3 255.255.0.0 10.1.0.1 aa:bb:cc:dd:ee:ff\n",
                        "[Kavri Service]: Network configuration: Dynamic wlan0 10.1.2.3 255.255.0.0 10.1.0.1 "
                        "aa:bb:cc:dd:ee:ff"));
    const std::vector<std::string> dynamic = {"wlan0",    "10.1.2.3",          "255.255.0.0",
                                              "10.1.0.1", "aa:bb:cc:dd:ee:ff", port};
    // The line is logged before the records are written: wait for the last channel's.
    ASSERT_TRUE(pollUntil([&] { return lan(2) == dynamic && records.number(2, LDT_IF_DHCP) == 1; }, 10s));
    for (uint32_t ch : {1u, 2u}) {
        EXPECT_EQ(lan(ch), dynamic);
        EXPECT_EQ(records.number(ch, LDT_IF_DHCP), 1);
    }

    // Four values after the word instead of the five a Dynamic answer gives, so the whole answer
    // is rejected.
    ASSERT_TRUE(refresh("Static eth1 10.9.9.9 255.0.0.0 10.9.9.1\n",
                        "[Kavri Service]: Invalid network configuration response: Static eth1 10.9.9.9 255.0.0.0 "
                        "10.9.9.1"));
    // Channel 2's records keep the dynamic values from the previous refresh.
    EXPECT_EQ(lan(2), dynamic);

    // NoLink clears the address, and DHCP reads 0 on both channels.
    ASSERT_TRUE(refresh("NoLink eth0 0.0.0.0 0.0.0.0 0.0.0.0 02:00:00:00:00:01\n", "NO LINK detected!."));
    ASSERT_TRUE(pollUntil([&] { return records.text(2, LDT_IF_ADDR) == "0.0.0.0"; }, 10s));
    EXPECT_EQ(records.number(1, LDT_IF_DHCP), 0);
    EXPECT_EQ(records.number(2, LDT_IF_DHCP), 0);

    // Words that are not what their place asks keep the values they would replace.
    ASSERT_TRUE(refresh("Static eth1 1.2.3.4;reboot 255.255.255.0 x 02:00:00:00:00:02\n",
                        "[Kavri Service]: Invalid network gateway \"x\" ignored, previous value kept"));
    EXPECT_TRUE(host.root().loggedLine(
        "[Kavri Service]: Invalid network address \"1.2.3.4;reboot\" ignored, previous value kept"));
    // The MAC of channel 2 is waited on because it is written last.
    ASSERT_TRUE(pollUntil([&] { return records.text(2, LDT_IF_MAC) == "02:00:00:00:00:02"; }, 10s));
    for (uint32_t ch : {1u, 2u}) {
        EXPECT_EQ(records.text(ch, LDT_IF_NAME), "eth1");
        EXPECT_EQ(records.text(ch, LDT_IF_ADDR), "0.0.0.0");
        EXPECT_EQ(records.text(ch, LDT_IF_MASK), "255.255.255.0");
        EXPECT_EQ(records.text(ch, LDT_IF_GATE), "0.0.0.0");
    }
}

}  // namespace
