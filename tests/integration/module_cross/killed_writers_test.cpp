// Writers killed with SIGKILL in the middle of their work: module_scpi_server during a run of
// setup stores, module_udp_service during "MXIP" writes and during an archive reception. Each
// file is then the old or the new one whole, no half archive stands under its final name, no
// temporary file is left after the restart, the next writer is not held by a stale lock, and
// the restarted program serves as before.
#include "cross_module.h"

#include "DeviceConfig.h"

#include "posix/full_io.h"
#include "posix/unique_fd.h"

#include "testsupport/fpga_image.h"
#include "testsupport/module_server.h"
#include "testsupport/module_udp_service.h"
#include "testsupport/scpi_client.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <set>
#include <string>
#include <vector>

namespace module_cross_test {
namespace {

using namespace kavri::testsupport;
namespace maint = kavri::maint;

// Names in a folder that look like a temporary or partly received file.
std::vector<std::string> temporaries(const std::string& folder)
{
    std::vector<std::string> found;
    for (const std::string& name : folderNames(folder))
        if (name.find(".tmp") != std::string::npos || name.find(".part") != std::string::npos) found.push_back(name);
    return found;
}

// A file held open by a reader: a writer that replaces the file leaves the reader the old
// content whole; one that writes in place changes it under the reader.
class HeldFile {
public:
    explicit HeldFile(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    std::string content() const
    {
        std::string text(64 * 1024, '\0');
        const ssize_t n = m_fd ? kavri::readFullyAt(m_fd.get(), &text[0], text.size(), 0) : -1;
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return text;
    }

private:
    kavri::UniqueFd m_fd;
};

// Sends SIGKILL and reaps the program.
void kill9(ChildProcess& process)
{
    ASSERT_TRUE(process.signal(SIGKILL));
    const ExitStatus status = process.wait(std::chrono::seconds(30));
    ASSERT_EQ(status.signal, SIGKILL) << status.describe();
}

TEST(KilledWriters, ServerKilledAmongSetupStoresLeavesAWholeSetup)
{
    ModuleServer server;
    server.module().sampleCalibration();
    ASSERT_TRUE(server.start()) << server.errorText();
    ScpiClient client;
    ASSERT_TRUE(server.connect(client));
    // The two setups the stores below alternate between, as whole files.
    const std::string storeA = ":FREQ 1.5e9;:POW 0;:SYST:SET:STOR 1\n";
    const std::string storeB = ":FREQ 2.5e9;:POW -3;:SYST:SET:STOR 1\n";
    // Setup 1 is the power-up setup, which its stored power-up choice names too.
    ASSERT_EQ(ask(client, ":SYST:SET:STOR 1;:SYST:POW:SET 1\n"), "+OK");
    ASSERT_EQ(ask(client, storeA), "+OK");
    const std::string setupA = server.module().readFile("1_db_stash.txt");
    ASSERT_EQ(ask(client, storeB), "+OK");
    const std::string setupB = server.module().readFile("1_db_stash.txt");
    ASSERT_NE(setupA, setupB);
    ASSERT_EQ(ask(client, ":POW 0\n"), "+OK");

    const int rounds = scaled(8);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string before = server.module().readFile("1_db_stash.txt");
        const HeldFile held(server.module().path("1_db_stash.txt"));
        std::string burst;
        for (int i = 0; i < 60; ++i) burst += (i + round) % 2 ? storeA : storeB;
        ASSERT_TRUE(client.send(burst));
        // Killed after a varying number of stores, while the next ones run.
        const int answered = 1 + (round * 7) % 25;
        for (int i = 0; i < answered; ++i) {
            std::string reply;
            ASSERT_TRUE(client.readReply(reply)) << client.errorText();
            ASSERT_EQ(reply, "+OK");
        }
        kill9(server.process());
        client.close();

        const std::string setup = server.module().readFile("1_db_stash.txt");
        EXPECT_TRUE(setup == setupA || setup == setupB) << "a torn setup:\n" << setup;
        EXPECT_EQ(held.content(), before) << "the setup was written in place";
        EXPECT_EQ(server.module().readFile("powerup.inf"), "1_db_stash.txt");

        ASSERT_TRUE(server.start()) << server.errorText();
        EXPECT_EQ(temporaries(server.module().folder()), std::vector<std::string>{});
        ASSERT_TRUE(server.connect(client));
        // The power-up recall applied the setup the kill left.
        EXPECT_EQ(ask(client, ":FREQ?;:POW?\n"), setup == setupA ? "1500000000;0;+OK" : "2500000000;-3;+OK");
        EXPECT_EQ(ask(client, ":SYST:ERR?\n"), "0, no errors;+OK");
        ASSERT_EQ(ask(client, ":POW 0\n"), "+OK");
    }
}

class KilledService : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.valid());
        service.module().slot('A', "10.20.0.1");
        ASSERT_TRUE(service.start()) << service.errorText();
        tool = service.client();
        ASSERT_TRUE(tool->valid());
    }

    void restart()
    {
        ASSERT_TRUE(service.launch()) << service.errorText();
        tool = service.client();
    }

    bool send(const maint::Datagram& d)
    {
        return tool->sendTo(service.address(), ModuleUdpService::kPort, wireBytes(d));
    }
    std::optional<maint::Datagram> exchange(const maint::Datagram& d)
    {
        if (!send(d)) return std::nullopt;
        const std::optional<UdpDatagram> reply = tool->receive();
        if (!reply) return std::nullopt;
        return maintDatagram(*reply);
    }

    ModuleUdpService service;
    std::unique_ptr<UdpClient> tool;
};

std::string addressFor(int round, int i)
{
    return "10.21." + std::to_string(round) + "." + std::to_string(i + 1);
}

TEST_F(KilledService, KilledAmongNetworkWritesLeavesAWholeFlashInfAndNoStaleLock)
{
    const int rounds = scaled(10);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string before = readWholeFile(service.flashInfPath());
        const std::map<char, std::string> slots = flashInfSlots(before);
        ASSERT_EQ(slots.count('A'), 1u) << before;
        std::set<std::string> sent = {slots.at('A')};
        const HeldFile held(service.flashInfPath());
        for (int i = 0; i < 30; ++i) {
            sent.insert(addressFor(round, i));
            ASSERT_TRUE(send(slotRequest(maint::Opcode::Network, {{'A', addressFor(round, i)}})));
        }
        const int answered = 1 + (round * 3) % 12;
        ASSERT_EQ(tool->receive(static_cast<size_t>(answered)).size(), static_cast<size_t>(answered));
        kill9(service.process());

        // The old or a new file, whole: only A differs, and it is one of the addresses sent.
        const std::string text = readWholeFile(service.flashInfPath());
        const std::map<char, std::string> now = flashInfSlots(text);
        const std::string address = now.count('A') ? now.at('A') : "<none>";
        EXPECT_EQ(sent.count(address), 1u) << text;
        std::map<char, std::string> expected = slots;
        expected['A'] = address;
        EXPECT_EQ(now, expected) << text;
        EXPECT_EQ(text.size(), before.size() - slots.at('A').size() + address.size()) << text;
        EXPECT_EQ(held.content(), before) << "flash.inf was written in place";

        // The other program's writer gets the lock at once and sweeps up what the kill left.
        DeviceConfig* config = DeviceConfig::getInstance();
        ASSERT_TRUE(config->loadConfig(service.module().folder().c_str(), nullptr));
        const std::string host = "after-" + std::to_string(round);
        EXPECT_TRUE(config->modifyValue(KEY_HOST, host.c_str(), true));
        expected['H'] = host;
        EXPECT_EQ(flashInfSlots(readWholeFile(service.flashInfPath())), expected);
        EXPECT_EQ(temporaries(service.module().folder()), std::vector<std::string>{});

        restart();
        EXPECT_EQ(temporaries(service.module().folder()), std::vector<std::string>{});
        const std::string next = "10.22.0." + std::to_string(round + 1);
        ASSERT_TRUE(exchange(slotRequest(maint::Opcode::Network, {{'A', next}})).has_value())
            << "the restarted service does not answer";
        expected['A'] = next;
        EXPECT_EQ(flashInfSlots(readWholeFile(service.flashInfPath())), expected);
    }
}

TEST_F(KilledService, KilledDuringAnArchiveLeavesNoHalfArchive)
{
    const std::string upgrades = service.module().root() + "/usr/local/kavri/upgrades";
    const std::string archive = upgrades + "/zrx_module_10.10.10.tar.gz";
    MaintenanceTool maintenance(tool->localAddress(), service.address());
    tool.reset();  // the tool above takes its address
    const std::vector<uint8_t> old = rawFpgaImage(9000, 5);
    ASSERT_TRUE(maintenance.transfer(maint::Opcode::SoftwareArchive, old).has_value());
    ASSERT_EQ(readWholeFile(archive), std::string(old.begin(), old.end()));

    const int rounds = scaled(4);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<uint8_t> next = rawFpgaImage(40000, 10 + static_cast<uint32_t>(round));
        ASSERT_TRUE(maintenance.transfer(maint::Opcode::SoftwareArchive, next, static_cast<uint32_t>(1 + round * 9))
                        .has_value());
        kill9(service.process());
        EXPECT_EQ(readWholeFile(archive), std::string(old.begin(), old.end())) << "not the old archive whole";

        ASSERT_TRUE(service.launch()) << service.errorText();
        EXPECT_EQ(temporaries(upgrades), std::vector<std::string>{});
    }
    const std::vector<uint8_t> last = rawFpgaImage(12000, 99);
    ASSERT_TRUE(maintenance.transfer(maint::Opcode::SoftwareArchive, last).has_value());
    EXPECT_EQ(readWholeFile(archive), std::string(last.begin(), last.end()));
}

}  // namespace
}  // namespace module_cross_test
