// Both programs of a module write one flash.inf: the SCPI server's network and identity
// settings and the maintenance service's "MXIP" and "MXOT" requests, on different letters and
// at the same time, many times over. No change is lost, and each program answers the latest
// value the other one stored.
#include "cross_module.h"

#include "testsupport/module_root.h"
#include "testsupport/module_server.h"
#include "testsupport/scpi_client.h"
#include "testsupport/simulator.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace module_cross_test {
namespace {

using namespace kavri::testsupport;
namespace maint = kavri::maint;

// Another address of the launcher's subnet for one more maintenance tool.
std::string peerAddress(const Simulator& sim, int d)
{
    const std::string tool = sim.toolAddress();
    return tool.substr(0, tool.rfind('.') + 1) + std::to_string(d);
}

std::string addressFor(int round)
{
    return "10.20." + std::to_string(round / 250) + "." + std::to_string(round % 250 + 1);
}

class FlashInfWriters : public LauncherTest {
protected:
    FlashInfWriters() : LauncherTest(1) {}
};

TEST_F(FlashInfWriters, ConcurrentWritersOfBothProgramsLoseNothing)
{
    const int rounds = scaled(150);
    // "MXIP" changes only letters flash.inf holds: the address comes first over SCPI.
    ASSERT_EQ(sim.ask(1, ":SYST:COMM:LAN:IPAD 10.20.9.9"), "+OK");
    const std::map<char, std::string> start = flashInfSlots(readWholeFile(sim.configFile(1, "flash.inf")));
    ASSERT_FALSE(start.empty());

    // Each writer stores its own letter round after round, with its own SCPI connection and
    // maintenance tool, and reads it back through the other program; a failure stops only that
    // writer, with the round it stopped at.
    using Round = std::function<std::string(ScpiClient&, MaintenanceTool&, int)>;
    const Round writerRounds[] = {
        [](ScpiClient& scpi, MaintenanceTool& tool, int i) -> std::string {
            const std::string name = "host-" + std::to_string(i);
            const std::string reply = ask(scpi, ":SYST:COMM:LAN:HOST " + name + "\n");
            if (reply != "+OK") return "host name answered " + reply;
            const std::map<char, std::string> identity = tool.identity();
            const auto h = identity.find('H');
            if (h == identity.end() || h->second != name) return "MXID does not show " + name;
            return "";
        },
        [](ScpiClient& scpi, MaintenanceTool& tool, int i) -> std::string {
            const std::string address = addressFor(i);
            if (!tool.store(maint::Opcode::Network, {{'A', address}})) return "MXIP of " + address + " not echoed";
            const std::string reply = ask(scpi, ":SYST:COMM:LAN:IPAD?\n");
            if (reply != address + ";+OK") return "the address query answered " + reply + " after " + address;
            return "";
        },
        [](ScpiClient& scpi, MaintenanceTool& tool, int i) -> std::string {
            const std::string number = "SN-" + std::to_string(i);
            if (!tool.store(maint::Opcode::Options, {{'S', number}})) return "MXOT of " + number + " not echoed";
            const std::string reply = ask(scpi, ":SYST:INF:SER?\n");
            if (reply != number + ";+OK") return "the serial query answered " + reply + " after " + number;
            return "";
        },
    };
    std::vector<std::string> failures(std::size(writerRounds));
    std::vector<std::thread> writers;
    for (size_t w = 0; w < std::size(writerRounds); ++w) {
        writers.emplace_back([&, w] {
            ScpiClient scpi;
            MaintenanceTool tool(peerAddress(sim, 10 + static_cast<int>(w)), sim.address(1));
            if (!scpi.connect(sim.address(1), sim.port(1)) || !tool.valid()) {
                failures[w] = "no connection";
                return;
            }
            for (int i = 0; i < rounds && failures[w].empty(); ++i) {
                const std::string failed = writerRounds[w](scpi, tool, i);
                if (!failed.empty()) failures[w] = "round " + std::to_string(i) + ": " + failed;
            }
        });
    }
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(failures[0], "") << "host name over SCPI";
    EXPECT_EQ(failures[1], "") << "address by MXIP";
    EXPECT_EQ(failures[2], "") << "serial number by MXOT";

    std::map<char, std::string> expected = start;
    expected['H'] = "host-" + std::to_string(rounds - 1);
    expected['A'] = addressFor(rounds - 1);
    expected['S'] = "SN-" + std::to_string(rounds - 1);
    EXPECT_EQ(flashInfSlots(readWholeFile(sim.configFile(1, "flash.inf"))), expected);
    for (const std::string& name : folderNames(sim.moduleFolder(1) + "/usr/local/kavri/conf"))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    MaintenanceTool tool(sim.toolAddress(), sim.address(1));
    EXPECT_EQ(tool.identity()['H'], expected['H']);
    EXPECT_EQ(sim.ask(1, ":SYST:COMM:LAN:HOST?"), expected['H'] + ";+OK");
}

}  // namespace
}  // namespace module_cross_test
