// The simulated instrument as run-simulator.sh brings it up: modules and host_service over
// them, each in its folder of a temporary root on a private 127.k. A client talks to the host
// on <subnet>.0.1:5025, which answers its own commands and forwards the others to the
// channel chosen with :INST; the host's maintenance service answers on UDP 7502.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "maint/packet.h"
#include "sim_board/hwsim.h"
#include "testsupport/channel_records.h"
#include "testsupport/module_server.h"
#include "testsupport/port_holder.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scpi_client.h"
#include "testsupport/simulator.h"
#include "testsupport/temp_root.h"
#include "testsupport/udp_client.h"

namespace instrument_test {
namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;
namespace maint = kavri::maint;

constexpr const char* kVendor = "Orvak Electronics Ltd.,";
// A row of the host's identity table: its key, then the value, in 32 bytes.
constexpr size_t kHostRowSize = 32;
constexpr size_t kHostRows = 17;

// The value of a row of the host's identity answer, or "<none>".
std::string hostTableValue(const maint::Datagram& reply, char key)
{
    for (size_t row = 0; row < kHostRows; ++row) {
        const char* at = reinterpret_cast<const char*>(reply.packet.data) + row * kHostRowSize;
        if (at[0] == key) return std::string(at + 1, strnlen(at + 1, kHostRowSize - 1));
    }
    return "<none>";
}

class Instrument : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.valid()); }

    void bringUp(int modules)
    {
        ASSERT_TRUE(sim.start({"--modules", std::to_string(modules)})) << sim.launcher().errorText();
        ASSERT_TRUE(sim.waitUntilInstrumentRunning(modules)) << "stdout:\n"
                                                             << sim.launcher().stdoutText() << "stderr:\n"
                                                             << sim.launcher().stderrText();
    }

    // SIGTERM ends the launcher with status 0 and leaves no program of the root running.
    void stopCleanly()
    {
        const ExitStatus status = sim.stopWith(SIGTERM);
        EXPECT_TRUE(status.exited && status.code == 0) << status.describe() << sim.launcher().stderrText();
        EXPECT_TRUE(sim.processesInRoot().empty());
    }

    // The host's answer to an identity request with a whole header, from the tool's address.
    std::optional<maint::Datagram> hostIdentity() const
    {
        UdpClient tool(sim.toolAddress());
        maint::Datagram request;
        maint::setOpcode(request.packet, maint::Opcode::Identity);
        std::memset(request.packet.mac, 0xFF, sizeof request.packet.mac);
        request.length = maint::FRMHEADERLEN;
        if (!tool.sendTo(sim.hostAddress(), 7502, &request.packet, request.length)) return std::nullopt;
        const std::optional<UdpDatagram> reply = tool.receive(30s);
        if (!reply) return std::nullopt;
        const maint::Datagram d = maintDatagram(*reply);
        if (!maint::hasHeader(d) || maint::opcodeOf(d.packet) != maint::Opcode::Identity) return std::nullopt;
        return d;
    }

    Simulator sim;
};

TEST_F(Instrument, ThePortableInstrumentAnswersFromItsSettingsOnBothServicesAndStopsWhole)
{
    bringUp(1);
    const std::string out = sim.launcher().stdoutText();
    // The host's line comes after every module's.
    EXPECT_LT(out.find(sim.maintenanceLine(1)), out.find(sim.hostLine())) << out;

    const std::string idn = sim.askHost("*IDN?");
    EXPECT_EQ(idn.rfind(std::string(kVendor) + "ZRX6735P,230000,", 0), 0u) << idn;
    EXPECT_EQ(idn.substr(idn.size() - 4), ";+OK") << idn;
    // The host offers what its module is fitted with: the 40 GHz range and the low-power option.
    EXPECT_EQ(sim.askHost("*OPT?"), "40G,MOD,LP,BAT;+OK");
    EXPECT_EQ(sim.ask(1, "*OPT?"), "40G,LP;+OK");
    // The self-test finds the module on its link and answering.
    EXPECT_EQ(sim.askHost("*TST?"), "0 Failures;+OK");

    const std::optional<maint::Datagram> identity = hostIdentity();
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(hostTableValue(*identity, 'I'), "ZRX6735P");
    EXPECT_EQ(hostTableValue(*identity, 'S'), "230000");
    EXPECT_EQ(hostTableValue(*identity, 'W'), "5025");
    // Module 1 answers its own table on its own address, not the host's.
    const std::optional<maint::Datagram> module = sim.identity(1);
    ASSERT_TRUE(module.has_value());
    EXPECT_NE(hostTableValue(*module, 'I'), "ZRX6735P");

    // The host and the module's two programs run in the root until the signal.
    EXPECT_EQ(sim.processesInRoot().size(), 3u);
    stopCleanly();
    EXPECT_NE(sim.launcher().stdoutText().find("Stopped."), std::string::npos);
}

TEST_F(Instrument, TheBenchInstrumentForwardsToTheChosenChannelAndARestartKeepsAStoredSetup)
{
    bringUp(4);
    const std::string idn = sim.askHost("*IDN?");
    ASSERT_EQ(idn.rfind(std::string(kVendor) + "ZRX6738B,", 0), 0u) << idn;
    EXPECT_EQ(sim.askHost("*OPT?"), "40G,MOD,LP;+OK");
    const std::string before = sim.ask(1, ":FREQ?");

    // One message: the channel is chosen, then the setting goes to module 2 only.
    EXPECT_EQ(sim.askHost(":INST 2;:FREQ 2e9"), "+OK");
    EXPECT_EQ(sim.ask(2, ":FREQ?"), "2000000000;+OK");
    EXPECT_EQ(sim.ask(1, ":FREQ?"), before);
    std::string error;
    const std::unique_ptr<ChannelRecords> records = ChannelRecords::openForReading(sim.hostFolder(), &error);
    ASSERT_TRUE(records) << error;
    EXPECT_TRUE(sim.launcher().waitUntil([&] { return records->number(2, LDT_FREQ) == 2e9; }, 30s))
        << records->number(2, LDT_FREQ);
    EXPECT_NE(records->number(1, LDT_FREQ), 2e9);

    // Host and module commands in one message get one reply line, in the message's order.
    ScpiClient client;
    ASSERT_TRUE(client.connect(sim.hostAddress(), Simulator::kHostPort)) << client.errorText();
    EXPECT_EQ(ask(client, ":INST?;*IDN?;:FREQ?\n"), "2;" + idn.substr(0, idn.size() - 4) + ";2000000000;+OK");
    EXPECT_EQ(ask(client, ":INST 4;:INST?\n"), "4;+OK");
    EXPECT_EQ(ask(client, ":INST 5\n").rfind("-ERR", 0), 0u);
    client.close();

    // Setup 1 of channel 2 survives a restart of the whole instrument.
    EXPECT_EQ(sim.askHost(":INST 2;:FREQ 2.5e9;:SYST:SET:STOR 1"), "+OK");
    stopCleanly();
    bringUp(4);
    EXPECT_EQ(sim.askHost(":INST 2;:FREQ 1.5e9;:FREQ?"), "1500000000;+OK");
    EXPECT_EQ(sim.askHost(":INST 2;:SYST:SET:REC 1"), "+OK");
    EXPECT_EQ(sim.askHost(":INST 2;:FREQ?"), "2500000000;+OK");
    EXPECT_EQ(sim.ask(2, ":FREQ?"), "2500000000;+OK");
    stopCleanly();
}

// A module whose temperature sensor cannot be read answers the poll with an error: it stays
// reachable through the host, and the host's self-test shows it.
TEST_F(Instrument, AModuleThatCannotReadItsTemperatureStaysReachableThroughTheHost)
{
    sim.addEnvironment("KAVRI_SIM_FAIL=reg:read/c004");
    sim.addEnvironment("KAVRI_TEST_TEMP_PERIOD_MS=200");
    bringUp(1);
    const std::string moduleLog = sim.moduleFolder(1) + "/var/log/module_scpi_server.log";
    const auto polls = [&] {
        const std::string log = readWholeFile(moduleLog);
        size_t count = 0;
        for (size_t at = log.find(":SYST:TEMP?"); at != std::string::npos; at = log.find(":SYST:TEMP?", at + 1))
            ++count;
        return count;
    };
    ASSERT_TRUE(sim.launcher().waitUntil([&] { return polls() >= 5; }, 60s)) << polls();

    EXPECT_EQ(sim.askHost(":FREQ?"), sim.ask(1, ":FREQ?"));
    const std::string error = sim.askHost(":SYST:ERR?");
    EXPECT_EQ(error.find("-ERR"), std::string::npos) << error;
    EXPECT_NE(error.find(";+OK"), std::string::npos) << error;
    EXPECT_EQ(sim.askHost("*TST?"), "CBIT,MODULES test,Fail,12;1 Failures;+OK");
    stopCleanly();
}

// Every reply says what happened, through the host's port: a command with a parameter too many
// changes neither a module nor the records, a text that begins with "-ERR" is a value of a
// reply closed with "+OK", and a refused name never reads as reply grammar.
TEST_F(Instrument, RefusedCommandsChangeNothingAndTextsNeverReadAsReplyGrammar)
{
    const std::string notAllowed = "-ERR -108, \"Parameter not allowed\"";
    const std::string nameRefused = "-ERR -256, \"File name not found\"";
    bringUp(2);
    std::string error;
    const std::unique_ptr<ChannelRecords> records = ChannelRecords::openForReading(sim.hostFolder(), &error);
    ASSERT_TRUE(records) << error;

    EXPECT_EQ(sim.askHost(":INST 2,1"), notAllowed);
    EXPECT_EQ(sim.askHost(":INST?"), "1;+OK");
    EXPECT_EQ(sim.askHost(":OUTP ON,1"), notAllowed);
    EXPECT_EQ(sim.ask(1, ":OUTP?"), "0;+OK");
    EXPECT_EQ(records->number(1, LDT_RF_OUT), 0);
    const std::string frequency = sim.ask(1, ":FREQ?");
    const double recorded = records->number(1, LDT_FREQ);
    EXPECT_EQ(sim.askHost(":FREQ 2.1e9,5"), notAllowed);
    EXPECT_EQ(sim.ask(1, ":FREQ?"), frequency);
    EXPECT_EQ(records->number(1, LDT_FREQ), recorded);
    EXPECT_EQ(sim.askHost(":SYST:ERR?"), "Error: -108, Param 1;+OK");

    ASSERT_EQ(sim.askHost(":LIST:DEF 1,1e9,0,0,0,0.001;:SYST:FILE:STOR:LIST \"-ERR -222\""), "+OK");
    const std::string catalogue = sim.askHost(":INST 1;:FREQ 3.3e9;:POW -7;:SYST:FILE:CAT:LIST?");
    EXPECT_EQ(catalogue.rfind("-ERR -222.flist \t16 bytes,", 0), 0u) << catalogue;
    EXPECT_EQ(catalogue.substr(catalogue.size() - 4), ";+OK") << catalogue;
    EXPECT_TRUE(sim.launcher().waitUntil(
        [&] { return records->number(1, LDT_FREQ) == 3.3e9 && records->number(1, LDT_PWR) == -7; }, 30s))
        << records->number(1, LDT_FREQ) << " " << records->number(1, LDT_PWR);

    for (const auto& [name, shown] : {std::pair<std::string, std::string>{"q;7e9;-3", "q\\x3B7e9\\x3B-3"},
                                      std::pair<std::string, std::string>{"a\r\nb", "a\\x0D\\x0Ab"}}) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(sim.askHost(":SYST:FILE:STOR:LIST \"" + name + "\""), nameRefused);
        EXPECT_EQ(sim.askHost(":SYST:ERR?;:FREQ?;:POW?"),
                  "Error: -256, invalid file name " + shown + ";3300000000;-7;+OK");
        EXPECT_EQ(records->number(1, LDT_FREQ), 3.3e9);
        EXPECT_EQ(records->number(1, LDT_PWR), -7);
    }
    EXPECT_EQ(sim.askHost(":SYST:FILE:DEL:FILE reflist"), nameRefused);
    EXPECT_EQ(sim.askHost(":SYST:ERR?"), "Error: -256, invalid file name reflist;+OK");
    stopCleanly();
}

// A LAN setting answered +OK is there after a restart, also when a killed program of an older
// build had left the EEPROM's select pin file empty.
TEST_F(Instrument, ALanSettingSurvivesARestartAndAnEmptyPinFileBreaksNoSettingsWrite)
{
    bringUp(1);
    ASSERT_EQ(sim.askHost(":SYST:COMM:LAN:HOST lan-keep-1"), "+OK");
    stopCleanly();

    ASSERT_TRUE(writeWholeFile(sim.hostFolder() + "/var/lib/kavri-sim/gpio/16", ""));
    bringUp(1);
    EXPECT_EQ(sim.askHost(":SYST:COMM:LAN:HOST?"), "lan-keep-1;+OK");
    EXPECT_EQ(sim.askHost(":SYST:COMM:LAN:DNS 1,9.9.9.9"), "+OK");
    EXPECT_EQ(sim.askHost(":SYST:COMM:LAN:DNS? 1"), "9.9.9.9;+OK");
    const std::string board = readWholeFile(sim.hostFolder() + "/var/log/kavri-board.log");
    EXPECT_NE(board.find(" state gpio/16 malformed: reset to its default\n"), std::string::npos);
    stopCleanly();
}

// Two figures: the records (and so the panel) hold the charge above the 30 % reserve, which
// only the charger supervision writes; :SYST:BAT? answers the battery's own charge and writes
// nothing. A battery that cannot be read answers an error and the records keep the last reading.
TEST_F(Instrument, TheBatteryQueryWritesNothingAndAnUnreadableBatteryKeepsTheLastReading)
{
    bringUp(1);
    std::string error;
    const std::unique_ptr<ChannelRecords> records = ChannelRecords::openForReading(sim.hostFolder(), &error);
    ASSERT_TRUE(records) << error;
    // The launcher's battery: 80 %, shown as 71 once the supervision's first pass replaced the
    // start-up's -1.
    ASSERT_TRUE(sim.launcher().waitUntil([&] { return records->number(1, LDT_BATT) == 71; }, 30s))
        << records->number(1, LDT_BATT);
    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_EQ(sim.askHost(":SYST:BAT?"), "80;+OK");
        EXPECT_EQ(records->number(1, LDT_BATT), 71);
    }

    {
        const ScopedEnv host("KAVRI_ROOT", sim.hostFolder());
        std::string out, err;
        ASSERT_EQ(kavri::sim_board::runHwsim({"fault", "set", "refuse", "0b"}, out, err), 0) << err;
    }
    EXPECT_EQ(sim.askHost(":SYST:BAT?"), "-ERR -200, \"Execution error\"");
    EXPECT_EQ(records->number(1, LDT_BATT), 71);
    stopCleanly();
}

TEST_F(Instrument, TheLowPowerMinimumIsTheModulesFloorAfterAStartAFactoryRecallAndARestart)
{
    const KavriElement minimumPowers[] = {LDT_PWR_MIN, LDT_LIST_PWR_MIN, LDT_PRS_START_MIN, LDT_PRS_STOP_MIN};
    // What the front panel offers, as it reads the records.
    auto expectTheModulesFloor = [&](const char* when) {
        SCOPED_TRACE(when);
        std::string error;
        const std::unique_ptr<ChannelRecords> records = ChannelRecords::openForReading(sim.hostFolder(), &error);
        ASSERT_TRUE(records) << error;
        for (KavriElement tag : minimumPowers) EXPECT_EQ(records->number(1, tag), -90) << tag;
    };
    bringUp(1);
    ASSERT_EQ(sim.askHost("*OPT?"), "40G,MOD,LP,BAT;+OK");
    expectTheModulesFloor("start");
    // The module outputs down to that floor, and not below it.
    EXPECT_EQ(sim.askHost(":POW -90"), "+OK");
    EXPECT_EQ(sim.ask(1, ":POW?"), "-90;+OK");
    EXPECT_EQ(sim.askHost(":POW -90.01").rfind("-ERR -222", 0), 0u);

    EXPECT_EQ(sim.askHost(":SYST:SET:REC 0"), "+OK");
    expectTheModulesFloor("factory recall");
    stopCleanly();
    bringUp(1);
    expectTheModulesFloor("restart");
    stopCleanly();
}

// The second-line instrument, started on the root of a portable whose user stored another SCPI
// port: the next launcher checks for, waits for and shows the host on the stored port, and the
// second line answers with a new root's identity (options, battery, maker, host name) while the
// user's settings stay.
TEST_F(Instrument, TheSecondLineInstrumentStartsThroughTheFamilyVariableOnAPortablesRootWithItsOwnIdentity)
{
    bringUp(1);
    ASSERT_EQ(sim.askHost("*OPT?"), "40G,MOD,LP,BAT;+OK");
    ASSERT_EQ(sim.askHost(":SYST:COMM:LAN:PORT 5026"), "+OK");
    // The restart the port asks for is only recorded; the host goes on serving 5025.
    EXPECT_EQ(sim.askHost(":SYST:COMM:LAN:PORT?"), "5026;+OK");
    EXPECT_NE(readWholeFile(sim.hostFolder() + "/var/log/kavri-actions.log").find("sudo reboot => 0"),
              std::string::npos);
    stopCleanly();

    sim.addEnvironment("KAVRI_SIM_DEVICE_FAMILY=second-line");
    std::string errors;
    const ExitStatus refused = sim.runToEnd({"--modules", "2"}, &errors);
    EXPECT_TRUE(refused.exited && refused.code == 1) << refused.describe();
    EXPECT_NE(errors.find("prepare_host_root: no second-line model has 2 modules"), std::string::npos) << errors;
    {
        PortHolder taken(sim.hostAddress(), 5026, PortHolder::TcpListening);
        ASSERT_TRUE(taken.holding());
        const ExitStatus status = sim.runToEnd({"--modules", "1"}, &errors);
        EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
        EXPECT_NE(errors.find("host: " + sim.hostAddress() + ":5026 (TCP) is already taken by process "),
                  std::string::npos)
            << errors;
        EXPECT_TRUE(sim.processesInRoot().empty());
    }

    sim.setHostPort(5026);
    bringUp(1);
    const std::string out = sim.launcher().stdoutText();
    EXPECT_NE(out.find("host: settings stored for the ZRX6735P: options \"40G,MOD,LP,BAT\", maker \"Wendmoor "
                       "Veltronics Corp.\" and host name \"QTW-7320-230000\" renewed from the QTW-7640's factory "
                       "data; LAN and user settings kept\n"),
              std::string::npos)
        << out;
    EXPECT_FALSE(acceptsConnections(sim.hostAddress(), Simulator::kHostPort));
    const std::string idn = sim.askHost("*IDN?");
    EXPECT_EQ(idn.rfind("Wendmoor Veltronics Corp.,QTW-7640,230000,", 0), 0u) << idn;
    EXPECT_EQ(idn.substr(idn.size() - 4), ";+OK") << idn;
    const std::optional<maint::Datagram> identity = hostIdentity();
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(hostTableValue(*identity, 'I'), "QTW-7640");
    EXPECT_EQ(hostTableValue(*identity, 'D'), "Wendmoor Veltronics Corp.");
    EXPECT_EQ(hostTableValue(*identity, 'W'), "5026");
    // Host and module tell the same range and low-power option; the second line has its battery.
    EXPECT_EQ(sim.ask(1, "*OPT?"), "40G,LP;+OK");
    EXPECT_EQ(sim.askHost("*OPT?"), "40G,MOD,LP,BAT;+OK");
    EXPECT_EQ(sim.askHost(":SYST:BAT?"), "80;+OK");
    EXPECT_EQ(sim.askHost(":SYST:COMM:LAN:PORT?;:SYST:COMM:LAN:HOST?"), "5026;QTW-7320-230000;+OK");
    // The module behind it answers through the host, above 20 GHz too.
    EXPECT_EQ(sim.askHost(":FREQ 2e9;:FREQ?"), "2000000000;+OK");
    EXPECT_EQ(sim.askHost(":FREQ 30e9;:FREQ?"), "30000000000;+OK");
    EXPECT_EQ(sim.ask(1, ":FREQ?"), "30000000000;+OK");
    stopCleanly();
}

TEST_F(Instrument, ATakenHostEndpointFailsTheLaunchBeforeAnyEndpointLine)
{
    struct Case {
        const char* what;
        uint16_t port;
        PortHolder::Kind kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"SCPI port", Simulator::kHostPort, PortHolder::TcpListening,
         "host: " + sim.hostAddress() + ":5025 (TCP) is already taken by process "},
        {"maintenance port", 7502, PortHolder::Udp,
         "host maintenance: " + sim.hostAddress() + ":7502 (UDP) is already taken by process "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PortHolder taken(sim.hostAddress(), c.port, c.kind);
        ASSERT_TRUE(taken.holding());
        std::string errors;
        const ExitStatus status = sim.runToEnd({"--modules", "2"}, &errors);
        EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_FALSE(pathExists(sim.moduleFolder(1)));
        EXPECT_TRUE(sim.processesInRoot().empty());
    }
    // Without the host the same modules start.
    PortHolder taken(sim.hostAddress(), Simulator::kHostPort, PortHolder::TcpListening);
    ASSERT_TRUE(taken.holding());
    ASSERT_TRUE(sim.start({"--modules", "3", "--no-host"}));
    ASSERT_TRUE(sim.waitUntilRunning(3)) << sim.launcher().stderrText();
    EXPECT_EQ(sim.launcher().stdoutText().find("host:"), std::string::npos);
    stopCleanly();
}

}  // namespace
}  // namespace instrument_test
