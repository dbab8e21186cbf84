// System information and network settings through the parser, on the module's data base:
// values from flash.inf, network settings stored there and put into effect through recorded
// privileged actions, and the refusals that leave both alone.
#include "frame_harness.h"

#include "testsupport/actions_log.h"
#include "testsupport/scoped_env.h"

#include <cstdio>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

namespace {

using frame_test::FrameHarness;
using frame_test::ModuleCommands;
using kavri::testsupport::ScopedEnv;

const std::string kNetScript = "sudo /usr/local/bin/mx_kavri_network_config.sh";
const std::string kHostScript = "sudo /usr/local/bin/mx_set_hostname.sh";
const char* const kNoErrors = "0, no errors";

class SystemCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { h.powerUp(); }

    void writeFlashInf(const std::string& text) { ASSERT_TRUE(h.root().writeFile(flashInfPath(), text)); }
    std::string flashInf() { return h.root().readFile(flashInfPath()); }
    std::vector<std::string> actions() { return kavri::testsupport::recordedCommands(h.root().path()); }
    // A folder where the side lock file goes makes every save of flash.inf fail.
    void blockSaves()
    {
        std::remove(h.confFile("flash.inf.lock").c_str());
        ASSERT_TRUE(h.root().makeFolder(flashInfPath() + ".lock"));
    }

    // Runs the message; expects its answer and the error queue's next entry.
    void expect(const std::string& message, const std::string& answer, const std::string& queue)
    {
        SCOPED_TRACE(message);
        EXPECT_EQ(h.run(message + "\n"), answer);
        EXPECT_EQ(h.nextError(), queue);
        EXPECT_EQ(h.nextError(), kNoErrors);
    }

    std::string flashInfPath() { return h.confFile("flash.inf").substr(h.root().path().size() + 1); }

    ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
    FrameHarness h{ModuleCommands{}};
};

struct ValueQuery {
    const char* message;
    char letter;
    const char* missing;  // queue text without a value
};

const ValueQuery kValueQueries[] = {
    {":SYST:INF:MOD?", 'I', "failed to get model id"},
    {":SYST:INF:SER?", 'S', "Failed to get serial number"},
    {":SYST:INF:HARD?", 'Y', "Failed to get HW version"},
    {":SYST:INF:FIRM?", 'F', "Failed to get FV version info"},
    {":SYST:INF:SCPI?", 'T', "Failed to get SCPI version"},
    {":SYST:COMM:LAN:DHCP?", 'B', "Failed to get dhcp status"},
    {":SYST:COMM:LAN:IPAD?", 'A', "failed to get device IP address"},
    {":SYST:COMM:LAN:MASK?", 'N', "failed to get device netmask"},
    {":SYST:COMM:LAN:GAT?", 'G', "failed to get dewvice gateway address"},
    {":SYST:COMM:LAN:HOST?", 'H', "failed to get device host name"},
    {":SYST:COMM:LAN:DNS? 1", 'J', "Failed to retrieve DNS address"},
    {":SYST:COMM:LAN:DNS? 2", 'K', "Failed to retrieve DNS address"},
    {":SYST:COMM:LAN:PORT?", 'W', "failed to get device port number"},
    {":SYST:COMM:USB:IPAD?", 'U', "failed to get device IP address"},
    {":SYST:COMM:USB:MASK?", 'X', "failed to get device netmask"},
};

TEST_F(SystemCommandsTest, QueriesAnswerTheStoredValueOrTheirFailure)
{
    for (const ValueQuery& q : kValueQueries) {
        const std::string value = std::string("value-") + q.letter;
        writeFlashInf(std::string("[") + q.letter + "]:[" + value + "]\n");
        expect(q.message, value, kNoErrors);
        // An empty value is a value.
        writeFlashInf(std::string("[") + q.letter + "]:[]\n");
        expect(q.message, "", kNoErrors);
        writeFlashInf("[Z]:[other]\n");
        expect(q.message, "", std::string("Error: -600, ") + q.missing);
    }
}

// flash.inf is written from outside too: a value holding reply grammar ("#" and digits would
// read as a block header) is answered as one escaped value.
TEST_F(SystemCommandsTest, StoredValuesHoldingReplyGrammarAreAnsweredEscaped)
{
    std::vector<ValueQuery> queries(std::begin(kValueQueries), std::end(kValueQueries));
    queries.push_back({":SYST:INF:CAL?", 'C', ""});
    const struct {
        const char* value;
        const char* answer;
    } values[] = {
        {"01-06#2024", "01-06\\x232024"},
        {"#9999999999", "\\x239999999999"},
        {"a;b\"c\\d", "a\\x3Bb\\x22c\\x5Cd"},
        {"caf\xC3\xA9", "caf\\xC3\\xA9"},
    };
    for (const ValueQuery& q : queries) {
        for (const auto& v : values) {
            writeFlashInf(std::string("[") + q.letter + "]:[" + v.value + "]\n");
            expect(q.message, v.answer, kNoErrors);
        }
    }
}

TEST_F(SystemCommandsTest, CalibrationWithoutAValueFailsWithoutAText)
{
    writeFlashInf("[C]:[01-06-2024 12:00]\n");
    expect(":SYST:INF:CAL?", "01-06-2024 12:00", kNoErrors);
    writeFlashInf("");
    expect(":SYST:INF:CAL?", "", "Error: -200, no info");
}

TEST_F(SystemCommandsTest, TemperatureAndFpgaVersion)
{
    // The sensor is read once per period, the first one answering before any read.
    time_t now = 1000;
    h.controller()->setTemperatureClock([&now] { return now; });
    now += 15;
    expect(":SYST:TEMP?", "30", kNoErrors);
    const std::string version = h.run(":SYST:INF:FPGA?\n");
    EXPECT_FALSE(version.empty());
    EXPECT_EQ(h.nextError(), kNoErrors);
    EXPECT_NE(flashInf().find("[V]:[" + version + "]\n"), std::string::npos) << flashInf();
}

TEST_F(SystemCommandsTest, FailedStoreOfTheFpgaVersionStillAnswers)
{
    blockSaves();
    EXPECT_FALSE(h.run(":SYST:INF:FPGA?\n").empty());
    EXPECT_EQ(h.nextError(), kNoErrors);
    EXPECT_EQ(flashInf().find("[V]"), std::string::npos);
}

TEST_F(SystemCommandsTest, SettingsAreStoredAndPutIntoEffect)
{
    writeFlashInf("[U]:[127.0.7.1]\n[X]:[255.255.255.252]\n");
    const struct {
        const char* message;
        char letter;
        const char* value;
        std::vector<std::string> actions;
    } cases[] = {
        {":SYST:COMM:LAN:IPAD 10.0.0.5", 'A', "10.0.0.5", {}},
        {":SYST:COMM:LAN:MASK 255.255.255.0", 'N', "255.255.255.0", {}},
        {":SYST:COMM:LAN:GAT \"10.0.0.1\"", 'G', "10.0.0.1", {}},
        {":SYST:COMM:LAN:DHCP ON", 'B', "ON", {kNetScript + " dynamic"}},
        {":SYST:COMM:LAN:DHCP OFF", 'B', "OFF", {kNetScript + " static -a 10.0.0.5 -n 255.255.255.0 -g 10.0.0.1"}},
        {":SYST:COMM:LAN:HOST kavri-module1", 'H', "kavri-module1", {kHostScript + " kavri-module1"}},
        {":SYST:COMM:LAN:DNS 2,10.0.0.54", 'K', "10.0.0.54", {kNetScript + " dns -d 10.0.0.54"}},
        {":SYST:COMM:LAN:DNS 1,10.0.0.53", 'J', "10.0.0.53", {kNetScript + " dns -d 10.0.0.53 -d 10.0.0.54"}},
        {":SYST:COMM:LAN:PORT 6010", 'W', "6010", {}},
        {":SYST:COMM:USB:IPAD 127.0.7.2", 'U', "127.0.7.2", {kNetScript + " usb -a 127.0.7.2 -n 255.255.255.252"}},
        {":SYST:COMM:USB:MASK 255.255.255.0",
         'X',
         "255.255.255.0",
         {kNetScript + " usb -a 127.0.7.2 -n 255.255.255.0"}},
    };
    std::vector<std::string> recorded;
    for (const auto& c : cases) {
        expect(c.message, "", kNoErrors);
        EXPECT_NE(flashInf().find(std::string("[") + c.letter + "]:[" + c.value + "]\n"), std::string::npos)
            << c.message << "\n"
            << flashInf();
        recorded.insert(recorded.end(), c.actions.begin(), c.actions.end());
        EXPECT_EQ(actions(), recorded) << c.message;
    }
}

// Texts that are no address or host name, or that would break out of their flash.inf slot or
// into a script's arguments, are refused before anything is stored or run.
TEST_F(SystemCommandsTest, RefusedTextsStoreAndRunNothing)
{
    const std::string before = "[A]:[10.0.0.5]\n[O]:[40G,LP]\n[U]:[127.0.7.1]\n[X]:[255.255.255.0]\n";
    writeFlashInf(before);
    const struct {
        const char* message;
        const char* queue;
    } cases[] = {
        {":SYST:COMM:LAN:IPAD \"1.2.3.4]\n[O]:[UFS\"", "Error: -224, Param 0"},
        {":SYST:COMM:LAN:IPAD \"1.2.3.4 -g 9.9.9.9\"", "Error: -224, Param 0"},
        {":SYST:COMM:LAN:IPAD 1.2.3", "Error: -224, Param 0"},
        {":SYST:COMM:LAN:IPAD \"\"", "Error: -224, Param 0"},
        {":SYST:COMM:LAN:MASK 255.255.255.256", "Error: -224, Param 0"},
        {":SYST:COMM:LAN:GAT gateway", "Error: -224, Param 0"},
        {":SYST:COMM:LAN:HOST \"a;reboot\"", "Error: -224, Param 0"},
        {":SYST:COMM:LAN:HOST -lead", "Error: -224, Param 0"},
        {":SYST:COMM:LAN:HOST abcdefghijabcdefghijabcdefghij1", "Error: -224, Param 0"},
        {":SYST:COMM:LAN:DNS 1,\"1.2.3.4 -d 5.6.7.8\"", "Error: -224, Param 1"},
        {":SYST:COMM:USB:IPAD \"127.0.7.1]\n[O]:[UFS\"", "Error: -224, Param 0"},
        {":SYST:COMM:USB:MASK \"$(reboot)\"", "Error: -224, Param 0"},
        {":SYST:COMM:LAN:PORT 80", "Error: -222, Param 0 [1024 - 65535]"},
        {":SYST:COMM:LAN:PORT 65536", "Error: -222, Param 0 [1024 - 65535]"},
        {":SYST:COMM:LAN:IPAD", "Error: -109, Param 0"},
        {":SYST:COMM:LAN:DHCP", "Error: -109, Param 0"},
        {":SYST:COMM:LAN:DNS 1", "Error: -109, Param 1"},
        {":SYST:COMM:LAN:DNS 3,1.2.3.4", "Error: -224, Param 0"},
    };
    for (const auto& c : cases) expect(c.message, "", c.queue);
    // A 31-character name fits no flash.inf slot; one of 30 is a host name.
    expect(":SYST:COMM:LAN:HOST abcdefghijabcdefghijabcdefghij", "", kNoErrors);
    EXPECT_EQ(actions(), std::vector<std::string>{kHostScript + " abcdefghijabcdefghijabcdefghij"});
    EXPECT_EQ(flashInf(), "[A]:[10.0.0.5]\n[H]:[abcdefghijabcdefghijabcdefghij]\n[O]:[40G,LP]\n[U]:[127.0.7.1]\n"
                          "[X]:[255.255.255.0]\n");
}

// A failed save of flash.inf: each command's text, and where the setting is also put into
// effect, the action still runs and the command fails.
TEST_F(SystemCommandsTest, FailedSavesReportTheirText)
{
    writeFlashInf("[A]:[10.0.0.5]\n[G]:[10.0.0.1]\n[N]:[255.255.255.0]\n[U]:[127.0.7.1]\n[X]:[255.255.255.0]\n");
    const std::string before = flashInf();
    blockSaves();
    const std::string locked = "Error: -200, Flash locked: simultaneous access. Please retry.";
    const std::string modify = "Error: -220, Failed to modify flash configuration";
    const struct {
        const char* message;
        std::string queue;
        std::vector<std::string> actions;  // recorded by this command
    } cases[] = {
        {":SYST:COMM:LAN:IPAD 10.0.0.6", locked, {}},
        {":SYST:COMM:LAN:MASK 255.255.0.0", modify, {}},
        {":SYST:COMM:LAN:GAT 10.0.0.2", modify, {}},
        {":SYST:COMM:LAN:PORT 6010", modify, {}},
        {":SYST:COMM:LAN:DHCP ON", locked, {kNetScript + " dynamic"}},
        {":SYST:COMM:LAN:HOST kavri2", modify, {kHostScript + " kavri2"}},
        // The DNS servers in effect are still the stored ones; the failed save has no text.
        {":SYST:COMM:LAN:DNS 1,10.0.0.53", "Error: -200, no info", {kNetScript + " dns"}},
        {":SYST:COMM:USB:IPAD 127.0.7.2", locked, {kNetScript + " usb -a 127.0.7.2 -n 255.255.255.0"}},
        {":SYST:COMM:USB:MASK 255.255.255.252", modify, {kNetScript + " usb -a 127.0.7.1 -n 255.255.255.252"}},
    };
    std::vector<std::string> recorded;
    for (const auto& c : cases) {
        expect(c.message, "", c.queue);
        recorded.insert(recorded.end(), c.actions.begin(), c.actions.end());
        EXPECT_EQ(actions(), recorded) << c.message;
    }
    EXPECT_EQ(flashInf(), before);
}

// A network script that fails, or a setting the configuration cannot put into effect.
TEST_F(SystemCommandsTest, FailedNetworkOperationsReportTheirText)
{
    // No stored USB mask: the USB address cannot be put into effect.
    writeFlashInf("[U]:[127.0.7.1]\n");
    expect(":SYST:COMM:USB:IPAD 127.0.7.2", "", "Error: -200, network configuration in accessible.");
    // No stored LAN address: a fixed address cannot be put into effect.
    expect(":SYST:COMM:LAN:DHCP OFF", "", "Error: -258, Failed to write system conf");
    EXPECT_TRUE(actions().empty());
    EXPECT_NE(flashInf().find("[B]:[OFF]\n"), std::string::npos);

    ScopedEnv fail("KAVRI_SIM_FAIL", "script:mx_kavri_network_config.sh,script:mx_set_hostname.sh");
    const struct {
        const char* message;
        const char* queue;
    } cases[] = {
        {":SYST:COMM:LAN:DHCP ON", "Error: -258, Failed to write system conf"},
        {":SYST:COMM:LAN:DNS 2,10.0.0.54", "Error: -258, Failed to write system conf"},
        {":SYST:COMM:LAN:HOST kavri2", "Error: -258, Failed to write system hostname conf"},
        {":SYST:COMM:USB:MASK 255.255.255.252", "Error: -200, network restart failed. please reboot."},
    };
    for (const auto& c : cases) expect(c.message, "", c.queue);
    // Each was stored before it failed to take effect.
    EXPECT_EQ(flashInf(), "[B]:[ON]\n[H]:[kavri2]\n[K]:[10.0.0.54]\n[U]:[127.0.7.2]\n[X]:[255.255.255.252]\n");
    EXPECT_EQ(actions().size(), 4u);
}

TEST_F(SystemCommandsTest, BadFpgaRefusesAllButTheIdentityOfFirmwareAndFpga)
{
    writeFlashInf("[F]:[11-2023]\n[I]:[ZR6391D]\n");
    h.record()->badFpga = true;
    expect(":SYST:INF:FIRM?", "11-2023", kNoErrors);
    EXPECT_FALSE(h.run(":SYST:INF:FPGA?\n").empty());
    EXPECT_EQ(h.nextError(), kNoErrors);
    expect(":SYST:INF:MOD?", "", "Error: -200, bad FPGA version programmed");
    expect(":SYST:TEMP?", "", "Error: -200, bad FPGA version programmed");
    expect(":SYST:COMM:LAN:DHCP ON", "", "Error: -200, bad FPGA version programmed");
    EXPECT_TRUE(actions().empty());
}

}  // namespace
