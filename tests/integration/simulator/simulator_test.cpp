// run-simulator.sh as a user runs it: calibrated modules come up on their loopback addresses
// and answer SCPI and the maintenance protocol, a restart keeps what they stored and renews
// what the launcher owns, taken addresses, failed modules and bad options are reported, and a
// stop signal ends every program it started.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "maint/slot_table.h"
#include "posix/files.h"
#include "sim_env/sim_env.h"
#include "testsupport/fpga_image.h"
#include "testsupport/module_udp_service.h"
#include "testsupport/port_holder.h"
#include "testsupport/scpi_client.h"
#include "testsupport/simulator.h"
#include "testsupport/udp_client.h"

namespace simulator_test {
namespace {

using namespace kavri::testsupport;

using Listener = PortHolder;

// A letter of a module's identity answer, or "<none>".
std::string identitySlot(const kavri::maint::Datagram& reply, char letter)
{
    const kavri::maint::SlotTable table =
        kavri::maint::decodeSlotTable(reply.packet.data, kavri::maint::kSlotTableLength);
    const kavri::maint::FlashInfSlot* slot = kavri::maint::findSlot(table, letter);
    return slot ? std::string(kavri::maint::slotValue(*slot)) : std::string("<none>");
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // Only the first occurrence is replaced; if `from` is absent the text comes back unchanged,
    // which callers detect by looking for `to`.
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    // The search resumes after each match, so matches do not overlap: "aaaa" holds "aa" twice, not
    // three times.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// A definite-length block of the bytes.
std::string block(const std::vector<uint8_t>& bytes)
{
    // Same layout as an SCPI definite-length block: 5000 bytes get the header "#45000".
    const std::string length = std::to_string(bytes.size());
    return "#" + std::to_string(length.size()) + length + std::string(bytes.begin(), bytes.end());
}

// The launcher's line for a flash.inf slot of module 1 it took back.
std::string replacementLine(const std::string& what, const std::string& stored, char letter, const std::string& own)
{
    // For example ("SCPI port", "7777", 'W', "6001") gives: module 1: replaced the SCPI port
    // "7777" stored in flash.inf (slot W) by 6001.
    return "module 1: replaced the " + what + " \"" + stored + "\" stored in flash.inf (slot " + letter + ") by " +
           own + "\n";
}

class SimulatorTest : public ::testing::Test {
protected:
    // Every test works in the simulator's own root; a fatal failure here keeps the test body from
    // running.
    void SetUp() override { ASSERT_TRUE(sim.valid()); }

    // Starts the launcher and waits for modules 1..count.
    void bringUp(int count, const std::vector<std::string>& options = {})
    {
        // Caller options follow the defaults, as bringUp(1, {"--fresh"}) does.
        std::vector<std::string> all = {"--modules", std::to_string(count), "--no-host"};
        all.insert(all.end(), options.begin(), options.end());
        ASSERT_TRUE(sim.start(all)) << sim.launcher().errorText();
        // On failure the launcher's whole stdout and stderr go into the message, since the
        // launcher's output is the only report of why a module did not come up.
        ASSERT_TRUE(sim.waitUntilRunning(count)) << "stdout:\n"
                                                 << sim.launcher().stdoutText() << "stderr:\n"
                                                 << sim.launcher().stderrText();
    }

    // Stops the launcher with SIGTERM and checks that it and its programs ended cleanly.
    void stopCleanly(int signalNumber = SIGTERM)
    {
        // The stop counts as clean only when the launcher exits with code 0 and no process it
        // started is left under the root.
        const ExitStatus status = sim.stopWith(signalNumber);
        EXPECT_TRUE(status.exited && status.code == 0) << status.describe() << "\nstderr:\n"
                                                       << sim.launcher().stderrText();
        EXPECT_TRUE(sim.processesInRoot().empty());
    }

    // Stores letters of flash.inf as the maintenance tool does: the module's identity table with
    // those letters changed, sent back as "MXIP".
    bool storeByMaintenance(int module, const std::vector<std::pair<char, std::string>>& letters)
    {
        // Starting from the module's current identity keeps every letter not listed as it is; no
        // identity reply means the store fails before anything is sent.
        const std::optional<kavri::maint::Datagram> identity = sim.identity(module);
        if (!identity) return false;
        kavri::maint::SlotTable table =
            kavri::maint::decodeSlotTable(identity->packet.data, kavri::maint::kSlotTableLength);
        for (const auto& [letter, value] : letters)
            if (!kavri::maint::setSlot(table[static_cast<size_t>(letter - 'A')], letter, value)) return false;
        kavri::maint::Datagram request;
        kavri::maint::setOpcode(request.packet, kavri::maint::Opcode::Network);
        kavri::maint::putSlotTable(request.packet, table);
        request.length = kavri::maint::kModuleReplyLength;
        // The request goes from the tool's address to the module's maintenance port; the store
        // counts only if a reply comes back with the same Network opcode.
        UdpClient tool(sim.toolAddress());
        if (!tool.sendTo(sim.address(module), ModuleUdpService::kPort, wireBytes(request))) return false;
        const std::optional<UdpDatagram> reply = tool.receive();
        return reply && kavri::maint::opcodeOf(maintDatagram(*reply).packet) == kavri::maint::Opcode::Network;
    }

    Simulator sim;
};

// One run of the stop test: the signal that stops the launcher and how many modules it starts.
struct StopCase {
    int signalNumber;
    int modules;
};

// gtest prints a parameter through PrintTo in failure messages.
void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << "signal " << c.signalNumber << ", " << c.modules << " modules";
}

class SimulatorStopTest : public SimulatorTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(SimulatorStopTest, CalibratedModulesAnswerOnTheirOwnAddressesAndAStopSignalEndsEverything)
{
    const int modules = GetParam().modules;
    bringUp(modules);
    for (int module = 1; module <= modules; ++module) {
        SCOPED_TRACE("module " + std::to_string(module));
        // Module n's serial is SIM-000n; the identity's 'S' slot must hold the same value below.
        const std::string serial = "SIM-000" + std::to_string(module);
        EXPECT_EQ(sim.ask(module, "*IDN?"), "Orvak Electronics Ltd.,ZR6391D," + serial + ",11-2023;+OK");
        EXPECT_EQ(sim.ask(module, "*OPT?"), "40G,LP;+OK");
        EXPECT_EQ(sim.ask(module, ":SYST:INF:FIRM?;:INT:INF:RFR?"), "11-2023;RF-B1;+OK");
        // Its log goes to its own file, as on a board, where the log commands find it.
        EXPECT_EQ(sim.ask(module, ":INT:LOG:COUNT?"), "1;+OK");
        // RETR? answers with a block, so only its leading '#' is checked.
        EXPECT_EQ(sim.ask(module, ":INT:LOG:RETR? 0").rfind("#", 0), 0u);
        // The calibration set lets the module pass its self-test and set frequency and level.
        EXPECT_EQ(sim.ask(module, "*TST?"), "0 Failures;+OK");
        EXPECT_EQ(sim.ask(module, ":FREQ 2e9;:FREQ?"), "2000000000;+OK");
        EXPECT_EQ(sim.ask(module, ":POW -10;:POW?"), "-10;+OK");
        // Store, query and recall setup 1; the stored setup must land in this module's own
        // configuration folder.
        EXPECT_EQ(sim.ask(module, ":SYST:SET:STOR 1"), "+OK");
        EXPECT_EQ(sim.ask(module, ":SYST:SET:STOR? 1"), "setup found;+OK");
        EXPECT_EQ(sim.ask(module, ":SYST:SET:REC 1"), "+OK");
        // Each module keeps its setups in its own configuration folder.
        EXPECT_TRUE(pathExists(sim.configFile(module, "1_db_stash.txt")));
        EXPECT_GT(sim.moduleProcess(module), 0);
        EXPECT_GT(sim.moduleProcess(module, "module_udp_service"), 0);
        // Its maintenance service answers with its own flash.inf and usb0 address.
        const std::optional<kavri::maint::Datagram> identity = sim.identity(module);
        ASSERT_TRUE(identity.has_value());
        EXPECT_EQ(identitySlot(*identity, 'U'), sim.address(module));
        EXPECT_EQ(identitySlot(*identity, 'S'), serial);
        // Byte 4 of the MAC is 6 + module: 7 for module 1, 10 for module 4.
        EXPECT_EQ(identity->packet.mac[4], 6 + module);
    }
    // Two programs per module, module_scpi_server and module_udp_service, the two whose processes
    // are checked above.
    EXPECT_EQ(sim.processesInRoot().size(), 2u * static_cast<size_t>(modules));

    // A second launcher on the same root is refused and leaves the first one's modules alone.
    std::string errors;
    // runToEnd waits for the second launcher to end and puts its stderr in `errors`.
    const ExitStatus second = sim.runToEnd({"--modules", "1", "--no-host"}, &errors);
    EXPECT_TRUE(second.exited && second.code == 1) << second.describe();
    EXPECT_NE(errors.find("another simulator runs"), std::string::npos) << errors;
    // The first launcher's module 1 still answers after the refused start.
    EXPECT_EQ(sim.ask(1, "*OPT?"), "40G,LP;+OK");

    stopCleanly(GetParam().signalNumber);
    EXPECT_NE(sim.launcher().stdoutText().find("Stopped."), std::string::npos);
    // After the stop no module's SCPI port accepts a connection.
    for (int module = 1; module <= modules; ++module)
        EXPECT_FALSE(acceptsConnections(sim.address(module), sim.port(module)));
}

// Test names come from the parameters: SIGTERM_4modules and SIGINT_2modules.
INSTANTIATE_TEST_SUITE_P(Signals, SimulatorStopTest, ::testing::Values(StopCase{SIGTERM, 4}, StopCase{SIGINT, 2}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.signalNumber == SIGTERM ? "SIGTERM" : "SIGINT") + "_" +
                                    std::to_string(info.param.modules) + "modules";
                         });

TEST_F(SimulatorTest, ARestartKeepsWhatTheModuleStoredAndRenewsWhatTheLauncherOwns)
{
    const std::string folder = sim.moduleFolder(1);
    const std::string calibInfo = folder + "/usr/local/kavri/data/calib_info.txt";
    const std::string staleTable = folder + "/usr/local/kavri/data/stale_table.csv";
    const std::string fpgaFlash = folder + "/var/lib/kavri/fpga/flash.bin";
    const std::string serverLog = folder + "/var/log/module_scpi_server.log";
    // The image is signed when sent at the upload below but compared raw with the flash after the
    // restart.
    const std::vector<uint8_t> fpgaImage = rawFpgaImage(5000, 7);

    bringUp(1);
    const std::string calibration = readWholeFile(calibInfo);
    ASSERT_FALSE(calibration.empty());
    // What a user stores while it runs: a setup, a port over SCPI, an FPGA image, and over the
    // maintenance protocol a USB address and mask.
    ASSERT_EQ(sim.ask(1, ":SYST:SET:STOR 2"), "+OK");
    ASSERT_EQ(sim.ask(1, ":SYST:COMM:LAN:PORT 7777"), "+OK");
    ASSERT_EQ(sim.ask(1, ":SYST:UPD:FPGA " + block(signFpgaImage(fpgaImage))), "+OK");
    // Stored over the maintenance protocol, not SCPI: the launcher takes 'U' back at the next
    // start and keeps 'X'.
    ASSERT_TRUE(storeByMaintenance(1, {{'U', "127.0.0.99"}, {'X', "255.255.0.0"}}));
    stopCleanly();

    // Between runs: the options and run-time settings are edited by hand, the register map and
    // the calibration set are damaged.
    const std::string flashInf = readWholeFile(sim.configFile(1, "flash.inf"));
    const std::string edited = replaced(flashInf, "[O]:[40G,LP]", "[O]:[14G]");
    // replaced() returns the text unchanged when the pattern is missing, so this check proves the
    // hand edit happened.
    ASSERT_NE(edited.find("[O]:[14G]"), std::string::npos) << flashInf;
    ASSERT_TRUE(writeWholeFile(sim.configFile(1, "flash.inf"), edited));
    // The register map, run-time settings, calibration set and an extra file in the data folder
    // are damaged or added while nothing runs.
    ASSERT_TRUE(writeWholeFile(sim.configFile(1, "memory_map.db"), "garbage\n"));
    ASSERT_TRUE(writeWholeFile(sim.configFile(1, "rt_config.txt"), "PARSER_OK: 0\n"));
    ASSERT_TRUE(writeWholeFile(calibInfo, "garbage\n"));
    ASSERT_TRUE(writeWholeFile(staleTable, "1,2\n"));

    bringUp(1);
    const std::string output = sim.launcher().stdoutText();
    EXPECT_NE(output.find(replacementLine("SCPI port", "7777", 'W', "6001")), std::string::npos) << output;
    EXPECT_NE(output.find(replacementLine("USB address", "127.0.0.99", 'U', sim.address(1))), std::string::npos)
        << output;
    // Only slots W and U are taken back; the hand-edited options and the stored mask stay.
    EXPECT_EQ(occurrences(output, "replaced the"), 2u) << output;
    // Renewed.
    EXPECT_EQ(readWholeFile(sim.configFile(1, "memory_map.db")), readWholeFile(sourcePath("sim/module/memory_map.db")));
    // The calibration set is rewritten to what the first start wrote, and the extra data file is
    // removed.
    EXPECT_EQ(readWholeFile(calibInfo), calibration);
    EXPECT_FALSE(pathExists(staleTable));
    // No "+OK" here because the hand-written rt_config.txt (PARSER_OK: 0) is kept.
    EXPECT_EQ(sim.ask(1, ":SYST:COMM:LAN:PORT?"), "6001");
    // Kept (replies without "+OK", as rt_config.txt now asks).
    EXPECT_EQ(sim.ask(1, "*OPT?"), "14G");
    EXPECT_EQ(sim.ask(1, ":SYST:SET:STOR? 2"), "setup found");
    EXPECT_EQ(readWholeFile(fpgaFlash), std::string(fpgaImage.begin(), fpgaImage.end()));
    std::optional<kavri::maint::Datagram> identity = sim.identity(1);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identitySlot(*identity, 'X'), "255.255.0.0");
    EXPECT_EQ(identitySlot(*identity, 'U'), sim.address(1));
    // The server log grows across starts: one start line per run, two after the restart.
    EXPECT_EQ(occurrences(readWholeFile(serverLog), "started by run-simulator.sh"), 2u);
    stopCleanly();

    // --fresh drops what a restart keeps: options back to 40G,LP, setup 2 gone, no burned flash,
    // default mask, and a server log with one start line.
    bringUp(1, {"--fresh"});
    EXPECT_EQ(sim.launcher().stdoutText().find("replaced the"), std::string::npos);
    EXPECT_EQ(sim.ask(1, "*OPT?"), "40G,LP;+OK");
    EXPECT_EQ(sim.ask(1, ":SYST:SET:STOR? 2").rfind("-ERR", 0), 0u);
    EXPECT_FALSE(pathExists(fpgaFlash));
    identity = sim.identity(1);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identitySlot(*identity, 'X'), "255.255.255.0");
    EXPECT_EQ(occurrences(readWholeFile(serverLog), "started by run-simulator.sh"), 1u);
    stopCleanly();
}

TEST_F(SimulatorTest, AnAddressSomeoneElseHoldsFailsTheLaunchBeforeAnythingStarts)
{
    // Each case holds one of the launcher's addresses with a listener of the given kind; `what` is
    // how the launcher names that address.
    const struct {
        const char* name;
        int module;
        uint16_t port;
        Listener::Kind kind;
        std::string what;
    } cases[] = {
        {"SCPI port", 2, sim.port(2), Listener::TcpListening, "module 2: " + sim.address(2) + ":6002 (TCP)"},
        {"maintenance port", 1, ModuleUdpService::kPort, Listener::Udp,
         "module 1 maintenance: " + sim.address(1) + ":7502 (UDP)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The listener lives for one iteration only, so the next case starts with the address free
        // again.
        Listener taken(sim.address(c.module), c.port, c.kind);
        ASSERT_TRUE(taken.holding());
        ASSERT_TRUE(sim.start({"--modules", "2", "--no-host"}));
        const ExitStatus status = sim.waitForEnd();
        EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
        const std::string errors = sim.launcher().stderrText();
        // The holder named must be this test process, which owns the listener.
        EXPECT_NE(errors.find(c.what + " is already taken by process " + std::to_string(::getpid())), std::string::npos)
            << errors;
        // Nothing started: no module line on stdout, no module folder created, no process left in
        // the root.
        EXPECT_EQ(sim.launcher().stdoutText().find("module "), std::string::npos) << sim.launcher().stdoutText();
        EXPECT_FALSE(pathExists(sim.moduleFolder(1)));
        EXPECT_TRUE(sim.processesInRoot().empty());
    }
}

TEST_F(SimulatorTest, AModuleProgramThatFailsToStartStopsTheOthersWithTheEndOfItsLog)
{
    // Only the server's own bind finds a socket that is bound but does not listen.
    Listener taken(sim.address(2), sim.port(2), Listener::TcpBoundOnly);
    ASSERT_TRUE(taken.holding());
    ASSERT_TRUE(sim.start({"--modules", "2", "--no-host"}));
    const ExitStatus status = sim.waitForEnd();
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
    const std::string errors = sim.launcher().stderrText();
    // The launcher reports the server that did not start, its exit status and the tail of its log,
    // whose lines it prefixes with "| ".
    for (const std::string& expected :
         {"module 2 (module_scpi_server) did not start at " + sim.address(2) + ":6002 (TCP)",
          std::string("module 2 (module_scpi_server) ended with exit status 1"),
          "last lines of " + sim.moduleFolder(2) + "/var/log/module_scpi_server.log", std::string("| bind failed")})
        EXPECT_NE(errors.find(expected), std::string::npos) << expected << " missing in:\n" << errors;
    EXPECT_EQ(sim.launcher().stdoutText().find("module "), std::string::npos) << sim.launcher().stdoutText();
    EXPECT_TRUE(sim.processesInRoot().empty());
}

TEST_F(SimulatorTest, AConfigurationFileThatCannotBeWrittenFailsTheLaunch)
{
    // A folder where the register map goes.
    const std::string blocked = sim.configFile(1, "memory_map.db");
    // A folder at the register map's path makes writing the file fail.
    ASSERT_TRUE(kavri::makeDirectories(blocked));
    ASSERT_TRUE(sim.start({"--modules", "1", "--no-host"}));
    const ExitStatus status = sim.waitForEnd();
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
    const std::string errors = sim.launcher().stderrText();
    EXPECT_NE(errors.find("cannot write " + blocked), std::string::npos) << errors;
    EXPECT_TRUE(sim.processesInRoot().empty());
}

// A module program and the log it writes itself, which the launcher's report must name.
struct ProgramLogs {
    std::string program;
    std::string ownLog;  // the log it writes itself, below its module's folder
};

void PrintTo(const ProgramLogs& logs, std::ostream* out)
{
    *out << logs.program;
}

class SimulatorProgramEndTest : public SimulatorTest, public ::testing::WithParamInterface<ProgramLogs> {};

TEST_P(SimulatorProgramEndTest, AModuleProgramThatEndsWhileRunningStopsTheSimulator)
{
    bringUp(2);
    // Only module 1's program is killed; the launcher must then stop module 2, which its closed
    // SCPI port shows.
    const pid_t first = sim.moduleProcess(1, GetParam().program);
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    const ExitStatus status = sim.waitForEnd();
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
    const std::string errors = sim.launcher().stderrText();
    const std::string folder = sim.moduleFolder(1);
    for (const std::string& expected :
         {"module 1 (" + GetParam().program + ") ended by itself (signal 9)",
          "last lines of " + folder + "/var/log/" + GetParam().program + ".log", folder + "/" + GetParam().ownLog})
        EXPECT_NE(errors.find(expected), std::string::npos) << expected << " missing in:\n" << errors;
    EXPECT_TRUE(sim.processesInRoot().empty());
    EXPECT_FALSE(acceptsConnections(sim.address(2), sim.port(2)));
}

INSTANTIATE_TEST_SUITE_P(Programs, SimulatorProgramEndTest,
                         ::testing::Values(ProgramLogs{"module_scpi_server", "tmp/kavri40g.log"},
                                           ProgramLogs{"module_udp_service", "tmp/zrx_udp_service.log"}),
                         [](const ::testing::TestParamInfo<ProgramLogs>& info) { return info.param.program; });

// An option set the launcher must refuse, with the exit code and part of the message it prints.
struct BadOptions {
    std::vector<std::string> options;
    int exitCode;
    std::string message;
};

TEST_F(SimulatorTest, BadOptionsAreRefusedBeforeAnythingStarts)
{
    // Code 2 for options it refuses outright, code 1 when the given bin folder exists but holds no
    // module programs.
    const std::vector<BadOptions> cases = {
        {{"--modules", "5"}, 2, "--modules must be 1 to 4"},
        {{"--modules", "0"}, 2, "--modules must be 1 to 4"},
        {{"--modules", "two"}, 2, "--modules must be 1 to 4"},
        {{"--modules", "3"}, 2, "no instrument model has 3 channels: --modules 3 runs only with --no-host"},
        {{"--subnet", "10.0"}, 2, "loopback subnet"},
        {{"--subnet", "127.256"}, 2, "loopback subnet"},
        {{"--subnet", "127.0.7"}, 2, "loopback subnet"},
        {{"--root"}, 2, "--root needs a value"},
        {{"--color"}, 2, "unknown option \"--color\""},
        {{"--bin", sim.rootFolder() + "-none"}, 2, "--bin: no folder"},
        {{"--bin", "/"}, 1, "the module programs are not built"},
    };
    for (const BadOptions& bad : cases) {
        // The trace shows the first option and, for two, the last as well, as in "--modules two".
        SCOPED_TRACE(bad.options.front() + (bad.options.size() > 1 ? " " + bad.options.back() : ""));
        std::string errors;
        const ExitStatus status = sim.runToEnd(bad.options, &errors);
        EXPECT_TRUE(status.exited && status.code == bad.exitCode) << status.describe();
        EXPECT_NE(errors.find(bad.message), std::string::npos) << errors;
    }
    // No refused run creates the simulator's root folder.
    EXPECT_FALSE(pathExists(sim.rootFolder()));
    EXPECT_TRUE(sim.processesInRoot().empty());
}

TEST_F(SimulatorTest, HelpExplainsTheOptions)
{
    ChildProcess help;
    ChildOptions options;
    options.args = {"--help"};
    ASSERT_TRUE(help.start(sourcePath("run-simulator.sh"), options));
    const ExitStatus status = help.wait(kLauncherBound);
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe();
    const std::string text = help.stdoutText();
    // The help must name each option, the example nc command, the UDP port, and what is renewed,
    // kept and removed by --fresh.
    for (const char* option :
         {"--modules N", "--no-host", "--bin DIR", "--root DIR", "--subnet 127.K", "--fresh", "nc 127.0.7.1 6001",
          "UDP port 7502", "renewed at each start", "kept", "removed by --fresh"})
        EXPECT_NE(text.find(option), std::string::npos) << option << " missing in:\n" << text;
}

}  // namespace
}  // namespace simulator_test
