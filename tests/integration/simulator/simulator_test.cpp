// run-simulator.sh as a user runs it: modules come up on their loopback addresses and
// answer SCPI and the maintenance protocol, a restart keeps their data, bad options and
// failed modules are reported, and a stop signal ends every program it started.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maint/slot_table.h"
#include "posix/files.h"
#include "sim_env/sim_env.h"
#include "testsupport/scpi_client.h"
#include "testsupport/simulator.h"

namespace simulator_test {
namespace {

using namespace kavri::testsupport;

// A TCP socket listening on an address, or a UDP socket bound to it, so that a module cannot
// bind it.
class Listener {
public:
    Listener(const std::string& address, uint16_t port, int type = SOCK_STREAM)
    {
        m_fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
        m_listening = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0 &&
                      (type != SOCK_STREAM || ::listen(m_fd, 1) == 0);
    }
    ~Listener()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    bool listening() const { return m_listening; }

private:
    int m_fd = -1;
    bool m_listening = false;
};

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
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class SimulatorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.valid()); }

    // Starts the launcher and waits for modules 1..count.
    void bringUp(int count, const std::vector<std::string>& options = {})
    {
        std::vector<std::string> all = {"--modules", std::to_string(count)};
        all.insert(all.end(), options.begin(), options.end());
        ASSERT_TRUE(sim.start(all)) << sim.launcher().errorText();
        ASSERT_TRUE(sim.waitUntilRunning(count)) << "stdout:\n"
                                                 << sim.launcher().stdoutText() << "stderr:\n"
                                                 << sim.launcher().stderrText();
    }

    // Stops the launcher with SIGTERM and checks that it and its programs ended cleanly.
    void stopCleanly(int signalNumber = SIGTERM)
    {
        const ExitStatus status = sim.stopWith(signalNumber);
        EXPECT_TRUE(status.exited && status.code == 0) << status.describe() << "\nstderr:\n"
                                                       << sim.launcher().stderrText();
        EXPECT_TRUE(sim.processesInRoot().empty());
    }

    Simulator sim;
};

class SimulatorStopTest : public SimulatorTest, public ::testing::WithParamInterface<int> {};

TEST_P(SimulatorStopTest, TwoModulesAnswerOnTheirOwnAddressesAndAStopSignalEndsEverything)
{
    bringUp(2);
    for (int module = 1; module <= 2; ++module) {
        SCOPED_TRACE("module " + std::to_string(module));
        const std::string serial = "SIM-000" + std::to_string(module);
        EXPECT_EQ(sim.ask(module, "*IDN?"), "Orvak Electronics Ltd.,ZR6391D," + serial + ",11-2023;+OK");
        EXPECT_EQ(sim.ask(module, "*OPT?"), "40G,LP;+OK");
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
        EXPECT_EQ(identity->packet.mac[4], 6 + module);
    }
    EXPECT_EQ(sim.processesInRoot().size(), 4u);

    // A second launcher on the same root is refused and leaves the first one's modules alone.
    std::string errors;
    const ExitStatus second = sim.runToEnd({"--modules", "1"}, &errors);
    EXPECT_TRUE(second.exited && second.code == 1) << second.describe();
    EXPECT_NE(errors.find("another simulator runs"), std::string::npos) << errors;
    EXPECT_EQ(sim.ask(1, "*OPT?"), "40G,LP;+OK");

    stopCleanly(GetParam());
    EXPECT_NE(sim.launcher().stdoutText().find("Stopped."), std::string::npos);
    for (int module = 1; module <= 2; ++module) EXPECT_FALSE(acceptsConnections(sim.address(module), sim.port(module)));
}

INSTANTIATE_TEST_SUITE_P(Signals, SimulatorStopTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

TEST_F(SimulatorTest, ARestartKeepsModuleDataAndRenewsTheTemplatesAndFreshStartsEmpty)
{
    bringUp(1);
    ASSERT_EQ(sim.ask(1, ":SYST:SET:STOR 2"), "+OK");
    stopCleanly();

    // Between runs: the user's options and run-time settings change, the register map is
    // damaged and the module's port and address are edited away.
    const std::string flashInf = readWholeFile(sim.configFile(1, "flash.inf"));
    std::string edited = replaced(flashInf, "[O]:[40G,LP]", "[O]:[14G]");
    edited = replaced(edited, "[W]:[6001]", "[W]:[7777]");
    edited = replaced(edited, "[U]:[" + sim.address(1) + "]", "[U]:[127.0.0.99]");
    ASSERT_NE(edited.find("[O]:[14G]"), std::string::npos) << flashInf;
    ASSERT_NE(edited.find("[W]:[7777]"), std::string::npos) << flashInf;
    ASSERT_NE(edited.find("[U]:[127.0.0.99]"), std::string::npos) << flashInf;
    ASSERT_TRUE(writeWholeFile(sim.configFile(1, "flash.inf"), edited));
    ASSERT_TRUE(writeWholeFile(sim.configFile(1, "memory_map.db"), "garbage\n"));
    ASSERT_TRUE(writeWholeFile(sim.configFile(1, "rt_config.txt"), "PARSER_OK: 0\n"));

    bringUp(1);
    EXPECT_EQ(readWholeFile(sim.configFile(1, "memory_map.db")), readWholeFile(sourcePath("sim/module/memory_map.db")));
    EXPECT_EQ(sim.ask(1, "*OPT?"), "14G");                      // kept, and no "+OK" as rt_config.txt asks
    EXPECT_EQ(sim.ask(1, ":SYST:SET:STOR? 2"), "setup found");  // the stored setup outlived the restart
    stopCleanly();

    bringUp(1, {"--fresh"});
    EXPECT_EQ(sim.ask(1, "*OPT?"), "40G,LP;+OK");
    EXPECT_EQ(sim.ask(1, ":SYST:SET:STOR? 2").rfind("-ERR", 0), 0u);
    stopCleanly();
}

TEST_F(SimulatorTest, AModuleProgramThatCannotStartStopsTheOthersAndFailsTheLaunch)
{
    const struct {
        const char* name;
        int module;
        uint16_t port;
        int type;
        std::string message;
        std::string missingLine;
    } cases[] = {
        {"SCPI port taken", 2, sim.port(2), SOCK_STREAM, "module 2", sim.endpointLine(2)},
        {"maintenance port taken", 1, 7502, SOCK_DGRAM, "the maintenance service of module 1 did not start",
         sim.maintenanceLine(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Listener taken(sim.address(c.module), c.port, c.type);
        ASSERT_TRUE(taken.listening());
        ASSERT_TRUE(sim.start({"--modules", "2"}));
        const ExitStatus status = sim.waitForEnd();
        EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
        const std::string errors = sim.launcher().stderrText();
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_EQ(sim.launcher().stdoutText().find(c.missingLine), std::string::npos);
        EXPECT_TRUE(sim.processesInRoot().empty());
    }
}

TEST_F(SimulatorTest, AConfigurationFileThatCannotBeWrittenFailsTheLaunch)
{
    // A folder where the register map goes.
    const std::string blocked = sim.configFile(1, "memory_map.db");
    ASSERT_TRUE(kavri::makeDirectories(blocked));
    ASSERT_TRUE(sim.start({"--modules", "1"}));
    const ExitStatus status = sim.waitForEnd();
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
    const std::string errors = sim.launcher().stderrText();
    EXPECT_NE(errors.find("cannot write " + blocked), std::string::npos) << errors;
    EXPECT_TRUE(sim.processesInRoot().empty());
}

class SimulatorProgramEndTest : public SimulatorTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(SimulatorProgramEndTest, AModuleProgramThatEndsWhileRunningStopsTheSimulator)
{
    bringUp(2);
    const pid_t first = sim.moduleProcess(1, GetParam());
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    const ExitStatus status = sim.waitForEnd();
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
    const std::string errors = sim.launcher().stderrText();
    EXPECT_NE(errors.find("module 1 (" + GetParam() + ") ended by itself (signal 9)"), std::string::npos) << errors;
    EXPECT_TRUE(sim.processesInRoot().empty());
    EXPECT_FALSE(acceptsConnections(sim.address(2), sim.port(2)));
}

INSTANTIATE_TEST_SUITE_P(Programs, SimulatorProgramEndTest,
                         ::testing::Values("module_scpi_server", "module_udp_service"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

struct BadOptions {
    std::vector<std::string> options;
    int exitCode;
    std::string message;
};

TEST_F(SimulatorTest, BadOptionsAreRefusedBeforeAnythingStarts)
{
    const std::vector<BadOptions> cases = {
        {{"--modules", "5"}, 2, "--modules must be 1 to 4"},
        {{"--modules", "0"}, 2, "--modules must be 1 to 4"},
        {{"--modules", "two"}, 2, "--modules must be 1 to 4"},
        {{"--subnet", "10.0"}, 2, "loopback subnet"},
        {{"--subnet", "127.256"}, 2, "loopback subnet"},
        {{"--subnet", "127.0.7"}, 2, "loopback subnet"},
        {{"--root"}, 2, "--root needs a value"},
        {{"--color"}, 2, "unknown option \"--color\""},
        {{"--bin", sim.rootFolder() + "-none"}, 2, "--bin: no folder"},
        {{"--bin", "/"}, 1, "the module programs are not built"},
    };
    for (const BadOptions& bad : cases) {
        SCOPED_TRACE(bad.options.front() + (bad.options.size() > 1 ? " " + bad.options.back() : ""));
        std::string errors;
        const ExitStatus status = sim.runToEnd(bad.options, &errors);
        EXPECT_TRUE(status.exited && status.code == bad.exitCode) << status.describe();
        EXPECT_NE(errors.find(bad.message), std::string::npos) << errors;
    }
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
    for (const char* option :
         {"--modules N", "--bin DIR", "--root DIR", "--subnet 127.K", "--fresh", "nc 127.0.7.1 6001", "UDP port 7502"})
        EXPECT_NE(text.find(option), std::string::npos) << option << " missing in:\n" << text;
}

}  // namespace
}  // namespace simulator_test
