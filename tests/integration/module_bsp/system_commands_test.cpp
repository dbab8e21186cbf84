// System information and network settings through module_scpi_server on the simulated module:
// identity values from flash.inf, the temperature, network settings stored in flash.inf and
// put into effect as recorded privileged actions, failed saves and scripts, the SCPI port
// taken at the next start, and texts refused before anything is stored or run.
#include <gtest/gtest.h>

#include "bsp_server.h"
#include "testsupport/actions_log.h"
#include "testsupport/child_process.h"

#include <cstdio>
#include <string>
#include <vector>

namespace bsp_server_test {
namespace {

// Each test starts the server over the simulated module, sends SCPI text with ask(), and checks
// the reply and the first error-queue entry through expect(). Stored settings are read back from
// flash.inf's lettered slots. The commands the server runs are read from the record under the
// module root and compared, in order, against a growing list. Saves are made to fail by a folder
// where the side lock file goes. Scripts are made to fail by the environment given before start.
// The stored port is checked by restarting the server and connecting to it.
const std::string kNetScript = "sudo /usr/local/bin/mx_kavri_network_config.sh";
const std::string kHostScript = "sudo /usr/local/bin/mx_set_hostname.sh";
const std::string kNoErrors = "0, no errors;+OK";
// A blocked save is reported with one of these two texts, depending on the command, as the rows of
// the failed-save test show.
const std::string kFlashLocked = "Error: -200, Flash locked: simultaneous access. Please retry.;+OK";
const std::string kModifyFailed = "Error: -220, Failed to modify flash configuration;+OK";

class SystemCommands : public BspServer {
protected:
    // Each call rereads the whole record, so it returns every command run since start, not only
    // the newest.
    std::vector<std::string> actions() { return recordedCommands(module().root()); }
    std::string slot(char letter) { return flashInfSlots(file("flash.inf"))[letter]; }
    bool hasSlot(char letter) { return flashInfSlots(file("flash.inf")).count(letter) > 0; }
    // A folder where the side lock file goes makes every save of flash.inf fail.
    bool blockSaves()
    {
        // Any lock file left in place is removed first, so the folder can be made under that name.
        std::remove(module().path("flash.inf.lock").c_str());
        return module().makeFolder("flash.inf.lock");
    }

    // Asks the message; expects its reply and then the error query's answer.
    void expect(const std::string& message, const std::string& reply, const std::string& queue)
    {
        SCOPED_TRACE(message);
        EXPECT_EQ(ask(message), reply);
        EXPECT_EQ(ask(":SYST:ERR?"), queue);
    }
};

TEST_F(SystemCommands, QueriesAnswerFlashInfAndTheirFailureWithout)
{
    ASSERT_TRUE(start());
    // missing is the queue text when the slot is gone; nullptr marks the calibration query, which
    // fails with a generic execution error instead.
    const struct {
        const char* message;
        char letter;
        const char* value;
        const char* missing;
    } cases[] = {
        {":SYST:INF:MOD?", 'I', "ZR6391D", "failed to get model id"},
        {":SYST:INF:SER?", 'S', "SIM-0001", "Failed to get serial number"},
        {":SYST:INF:HARD?", 'Y', "B", "Failed to get HW version"},
        {":SYST:INF:FIRM?", 'F', "11-2023", "Failed to get FV version info"},
        {":SYST:INF:SCPI?", 'T', "1999.0", "Failed to get SCPI version"},
        {":SYST:COMM:LAN:DHCP?", 'B', "OFF", "Failed to get dhcp status"},
        {":SYST:COMM:LAN:IPAD?", 'A', "192.168.1.20", "failed to get device IP address"},
        {":SYST:COMM:LAN:MASK?", 'N', "255.255.255.0", "failed to get device netmask"},
        {":SYST:COMM:LAN:GAT?", 'G', "192.168.1.1", "failed to get dewvice gateway address"},
        {":SYST:COMM:LAN:HOST?", 'H', "kavri-1", "failed to get device host name"},
        {":SYST:COMM:LAN:DNS? 1", 'J', "192.168.1.53", "Failed to retrieve DNS address"},
        {":SYST:COMM:LAN:DNS? 2", 'K', "192.168.1.54", "Failed to retrieve DNS address"},
        {":SYST:COMM:LAN:PORT?", 'W', "6001", "failed to get device port number"},
        {":SYST:COMM:USB:IPAD?", 'U', "127.0.7.1", "failed to get device IP address"},
        {":SYST:COMM:USB:MASK?", 'X', "255.255.255.0", "failed to get device netmask"},
        {":SYST:INF:CAL?", 'C', "01-06-2024 12:00", nullptr},
    };
    // The server reads flash.inf as it is now; its address and port are already taken.
    std::string all;
    // Every slot is written as [letter]:[value] on its own line, and each query must answer its
    // value with no error queued.
    for (const auto& c : cases) all += std::string("[") + c.letter + "]:[" + c.value + "]\n";
    ASSERT_TRUE(module().writeFile("flash.inf", all));
    for (const auto& c : cases) expect(c.message, std::string(c.value) + ";+OK", kNoErrors);

    // A file holding only an unrelated slot makes every query fail, each with its own text or the
    // generic one.
    ASSERT_TRUE(module().writeFile("flash.inf", "[Z]:[other]\n"));
    for (const auto& c : cases) {
        if (c.missing)
            expect(c.message, "-ERR -600, \"User request\"", std::string("Error: -600, ") + c.missing + ";+OK");
        else  // the calibration query fails without a text of its own
            expect(c.message, "-ERR -200, \"Execution error\"", "Error: -200, no info;+OK");
    }
}

TEST_F(SystemCommands, TemperatureAndFpgaVersion)
{
    // The sensor is read at most once per watch period, and the first period answers before any
    // read; a period of 0 reads it at once.
    module().runTimeConfig(readWholeFile(sourcePath("sim/module/rt_config.txt")) + "TEMP_WD_PERIOD: 0\n");
    ASSERT_TRUE(start());
    // With the period at 0 the first query already answers from a sensor read, 30 here.
    expect(":SYST:TEMP?", "30;+OK", kNoErrors);
    const std::string version = slot('V');  // stored at start-up
    ASSERT_FALSE(version.empty());
    expect(":SYST:INF:FPGA?", version + ";+OK", kNoErrors);
}

TEST_F(SystemCommands, BadFpgaStillAnswersFirmwareFpgaAndErrors)
{
    // The F slot is seeded so the firmware query still has a value while the FPGA check fails.
    module().registerValue(0x00010, 0x601D00EE).slot('F', "11-2023");  // the FPGA version register
    ASSERT_TRUE(start());
    // The power-up recall was refused too.
    while (ask(":SYST:ERR?") != kNoErrors) {}
    expect(":SYST:INF:FIRM?", "11-2023;+OK", kNoErrors);
    expect(":SYST:INF:FPGA?", "bad fpga!;+OK", kNoErrors);
    // The bad-FPGA text is stored in the V slot as the version itself.
    EXPECT_EQ(slot('V'), "bad fpga!");
    // Model and temperature queries are refused while the FPGA version is bad, with the same
    // queued text.
    expect(":SYST:INF:MOD?", "-ERR -200, \"Execution error\"", "Error: -200, bad FPGA version programmed;+OK");
    expect(":SYST:TEMP?", "-ERR -200, \"Execution error\"", "Error: -200, bad FPGA version programmed;+OK");
}

TEST_F(SystemCommands, SettingsAreStoredAndPutIntoEffect)
{
    ASSERT_TRUE(start());
    // The stored USB address is reused by the rows below, so the USB commands never change the
    // address itself.
    const std::string usbAddress = slot('U');
    // Without a stored address, mask and gateway the module cannot leave DHCP.
    expect(":SYST:COMM:LAN:DHCP OFF", "-ERR -258, \"Media protected\"", "Error: -258, Failed to write system conf;+OK");
    // The refused switch leaves the stored DHCP slot as it was and runs no script.
    EXPECT_EQ(slot('B'), "OFF");
    EXPECT_TRUE(actions().empty());

    // Rows run in order and build on each other. The static switch uses the address, mask and
    // gateway stored by the three rows before it, and setting DNS server 1 applies both servers
    // because server 2 was stored one row earlier.
    const struct {
        std::string message;
        char letter;
        std::string value;
        std::vector<std::string> actions;
    } cases[] = {
        {":SYST:COMM:LAN:DHCP ON", 'B', "ON", {kNetScript + " dynamic"}},
        {":SYST:COMM:LAN:IPAD 10.0.0.5", 'A', "10.0.0.5", {}},
        {":SYST:COMM:LAN:MASK 255.255.255.0", 'N', "255.255.255.0", {}},
        {":SYST:COMM:LAN:GAT \"10.0.0.1\"", 'G', "10.0.0.1", {}},
        {":SYST:COMM:LAN:DHCP OFF", 'B', "OFF", {kNetScript + " static -a 10.0.0.5 -n 255.255.255.0 -g 10.0.0.1"}},
        {":SYST:COMM:LAN:HOST kavri-module1", 'H', "kavri-module1", {kHostScript + " kavri-module1"}},
        {":SYST:COMM:LAN:DNS 2,10.0.0.54", 'K', "10.0.0.54", {kNetScript + " dns -d 10.0.0.54"}},
        {":SYST:COMM:LAN:DNS 1,10.0.0.53", 'J', "10.0.0.53", {kNetScript + " dns -d 10.0.0.53 -d 10.0.0.54"}},
        // Applied with the stored USB mask (the template's).
        {":SYST:COMM:USB:IPAD " + usbAddress,
         'U',
         usbAddress,
         {kNetScript + " usb -a " + usbAddress + " -n 255.255.255.0"}},
        {":SYST:COMM:USB:MASK 255.255.255.252",
         'X',
         "255.255.255.252",
         {kNetScript + " usb -a " + usbAddress + " -n 255.255.255.252"}},
    };
    // recorded accumulates the expected commands, matching the cumulative list that actions()
    // returns.
    std::vector<std::string> recorded;
    for (const auto& c : cases) {
        expect(c.message, "+OK", kNoErrors);
        EXPECT_EQ(slot(c.letter), c.value) << c.message;
        recorded.insert(recorded.end(), c.actions.begin(), c.actions.end());
        EXPECT_EQ(actions(), recorded) << c.message;
    }
    EXPECT_EQ(ask(":SYST:COMM:LAN:DNS? 2"), "10.0.0.54;+OK");
}

TEST_F(SystemCommands, FailedSavesReportTheirTextAndStillApply)
{
    // Address, mask and gateway are stored before start, so leaving DHCP can still run its script
    // even though its save fails.
    module().slot('A', "10.0.0.5").slot('N', "255.255.255.0").slot('G', "10.0.0.1");
    ASSERT_TRUE(start());
    const std::string usbAddress = slot('U');
    // flash.inf is captured after start, before saves are blocked; the final check proves no save
    // got through.
    const std::string before = file("flash.inf");
    ASSERT_TRUE(blockSaves());
    const std::string executionError = "-ERR -200, \"Execution error\"";
    const std::string parameterError = "-ERR -220, \"Parameter error\"";
    // Rows give the reply, the queue text and the commands each failed save still runs: the LAN
    // address, mask, gateway and port run none, while the rest run their script.
    const struct {
        std::string message;
        std::string reply;
        std::string queue;
        std::vector<std::string> actions;  // recorded by this command
    } cases[] = {
        {":SYST:COMM:LAN:IPAD 10.0.0.6", executionError, kFlashLocked, {}},
        {":SYST:COMM:LAN:MASK 255.255.0.0", parameterError, kModifyFailed, {}},
        {":SYST:COMM:LAN:GAT 10.0.0.2", parameterError, kModifyFailed, {}},
        {":SYST:COMM:LAN:PORT 6010", parameterError, kModifyFailed, {}},
        {":SYST:COMM:LAN:DHCP OFF",
         executionError,
         kFlashLocked,
         {kNetScript + " static -a 10.0.0.5 -n 255.255.255.0 -g 10.0.0.1"}},
        {":SYST:COMM:LAN:HOST kavri2", parameterError, kModifyFailed, {kHostScript + " kavri2"}},
        // The servers in effect stay the stored ones (none); the failed save has no text.
        {":SYST:COMM:LAN:DNS 1,10.0.0.53", executionError, "Error: -200, no info;+OK", {kNetScript + " dns"}},
        {":SYST:COMM:USB:IPAD 127.0.7.2",
         executionError,
         kFlashLocked,
         {kNetScript + " usb -a 127.0.7.2 -n 255.255.255.0"}},
        {":SYST:COMM:USB:MASK 255.255.255.252",
         parameterError,
         kModifyFailed,
         {kNetScript + " usb -a " + usbAddress + " -n 255.255.255.252"}},
    };
    std::vector<std::string> recorded;
    for (const auto& c : cases) {
        expect(c.message, c.reply, c.queue);
        recorded.insert(recorded.end(), c.actions.begin(), c.actions.end());
        EXPECT_EQ(actions(), recorded) << c.message;
    }
    EXPECT_EQ(file("flash.inf"), before);
}

TEST_F(SystemCommands, FailingScriptsReportTheirText)
{
    // Both scripts fail by this environment, which is set before start() so the started server
    // carries it.
    m_server.environment("KAVRI_SIM_FAIL=script:mx_kavri_network_config.sh,script:mx_set_hostname.sh");
    ASSERT_TRUE(start());
    const std::string mediaProtected = "-ERR -258, \"Media protected\"";
    const std::string executionError = "-ERR -200, \"Execution error\"";
    expect(":SYST:COMM:LAN:DHCP ON", mediaProtected, "Error: -258, Failed to write system conf;+OK");
    expect(":SYST:COMM:LAN:DNS 1,10.0.0.53", mediaProtected, "Error: -258, Failed to write system conf;+OK");
    expect(":SYST:COMM:LAN:HOST kavri2", mediaProtected, "Error: -258, Failed to write system hostname conf;+OK");
    expect(":SYST:COMM:USB:MASK 255.255.255.252", executionError,
           "Error: -200, network restart failed. please reboot.;+OK");
    // Each of the four commands ran its script once, even though each failed.
    EXPECT_EQ(actions().size(), 4u);
    // Without a stored USB mask nothing can be put into effect.
    ASSERT_TRUE(module().writeFile("flash.inf", "[U]:[" + slot('U') + "]\n"));
    expect(":SYST:COMM:USB:IPAD 127.0.7.2", executionError, "Error: -200, network configuration in accessible.;+OK");
    // No script ran for the new address, yet the address itself is stored.
    EXPECT_EQ(actions().size(), 4u);
    EXPECT_EQ(slot('U'), "127.0.7.2");
}

TEST_F(SystemCommands, PortIsTakenAtTheNextStart)
{
    ASSERT_TRUE(start());
    // A port 9 above the current one is stored; the current port keeps serving until the restart.
    const uint16_t stored = m_server.port() + 9;
    expect(":SYST:COMM:LAN:PORT " + std::to_string(stored), "+OK", kNoErrors);
    EXPECT_EQ(slot('W'), std::to_string(stored));
    // The server keeps serving on its port.
    expect(":SYST:COMM:LAN:PORT?", std::to_string(stored) + ";+OK", kNoErrors);
    // 1023 is one below the lowest accepted port, so it is refused and the stored port stays.
    expect(":SYST:COMM:LAN:PORT 1023", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [1024 - 65535];+OK");

    // The client closes before the restart and reconnects on the stored port; the old port must
    // then refuse connections.
    m_client.close();
    ASSERT_TRUE(m_server.restart()) << m_server.errorText();
    ASSERT_TRUE(m_client.connect(m_server.address(), stored)) << m_client.errorText();
    expect("*IDN?", "Orvak Electronics Ltd.,ZR6391D,SIM-0001,11-2023;+OK", kNoErrors);
    EXPECT_FALSE(acceptsConnections(m_server.address(), m_server.port()));
}

// Texts that could break out of their flash.inf slot or into a script's arguments.
TEST_F(SystemCommands, InjectionAttemptsChangeNothing)
{
    ASSERT_TRUE(start());
    // flash.inf is captured after start, so the final check shows none of the refused texts
    // reached it.
    const std::string before = file("flash.inf");
    // Texts carry a bracket and newline that would end a slot, a space and option that would add
    // script arguments, or a semicolon. The host-name text is 31 characters long. Every one is
    // refused as an illegal value.
    const char* const messages[] = {
        ":SYST:COMM:LAN:IPAD \"1.2.3.4]\n[O]:[UFS\"",          ":SYST:COMM:LAN:GAT \"1.2.3.4 -g 9.9.9.9\"",
        ":SYST:COMM:LAN:MASK \"255.255.255.0]\n[O]:[UFS\"",    ":SYST:COMM:LAN:HOST \"a;reboot\"",
        ":SYST:COMM:LAN:HOST abcdefghijabcdefghijabcdefghij1", ":SYST:COMM:USB:IPAD \"1.2.3.4 -n 0.0.0.0\"",
        ":SYST:COMM:USB:MASK \"1.2.3.4]\n[O]:[UFS\"",
    };
    for (const char* message : messages)
        expect(message, "-ERR -224, \"Illegal parameter value\"", "Error: -224, Param 0;+OK");
    // For DNS the address is the second parameter, so the queue names Param 1.
    expect(":SYST:COMM:LAN:DNS 2,\"1.2.3.4 -d 9.9.9.9\"", "-ERR -224, \"Illegal parameter value\"",
           "Error: -224, Param 1;+OK");
    // No refused text ran a script.
    EXPECT_TRUE(actions().empty());
    EXPECT_EQ(file("flash.inf"), before);
}

}  // namespace
}  // namespace bsp_server_test
