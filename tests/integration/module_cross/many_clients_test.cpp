// Sixteen clients at once, each sending a long run of mixed messages (settings, queries,
// compound messages, block uploads with block queries) while the temperature watch runs and
// the sensor swings over and under its limit: every reply is whole and well formed, and every
// answer that depends on a client's own messages is that client's. One of the sixteen sends
// garbage and a block past the input bound, which is refused for it alone; a seventeenth
// client is turned away.
#include "cross_module.h"

#include "scpi_input/module_message.h"
#include "testsupport/module_server.h"
#include "testsupport/scpi_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace module_cross_test {
namespace {

using namespace kavri::testsupport;

constexpr int kClients = 16;
// A register of its own for each client, added to the map read-write, beside no function.
constexpr uint32_t kClientRegisters = 0x13F00;
// The server's input bound: the longest message it takes.
constexpr size_t kInputBound = kavri::scpi_input::kModuleMessageMaxBytes;

uint32_t clientRegister(int client)
{
    return kClientRegisters + 4 * static_cast<uint32_t>(client);
}

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// A frequency list record (two little-endian 64-bit words) whose values read back unchanged:
// whole megahertz, powers in quarter dB, a dwell time of 2 ms.
std::string listRecord(uint16_t step, uint64_t megahertz, int16_t hundredthsDbm, bool last)
{
    const uint64_t word0 = step | (megahertz * 1000000000ull << 16);
    const uint64_t word1 = static_cast<uint16_t>(hundredthsDbm) | (uint64_t{last} << 16) | (uint64_t{2000} << 24);
    std::string bytes(16, '\0');
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<char>(word0 >> (8 * i));
        bytes[8 + i] = static_cast<char>(word1 >> (8 * i));
    }
    return bytes;
}

// Round i of client c: the message and the reply it must get.
struct Exchange {
    std::string message;
    std::string reply;
};

Exchange exchangeFor(int c, int i, const std::string& identity)
{
    const uint32_t value = static_cast<uint32_t>(c) << 24 | static_cast<uint32_t>(i);
    const std::string reg = std::to_string(clientRegister(c));
    switch (i % 5) {
    case 0:
        return {":DEB:REG " + reg + "," + std::to_string(value) + "\n", "+OK"};
    case 1:
        // The value this client wrote last (round i - 1).
        return {":DEB:REG? " + reg + "\n", hex(value - 1) + ";+OK"};
    case 2:
        return {":DEB:REG " + reg + "," + std::to_string(value) + ";:DEB:REG? " + reg + ";*IDN?\n",
                hex(value) + ";" + identity + ";+OK"};
    case 3: {
        std::string records;
        const int steps = 1 + (c + i) % 7;
        for (int s = 1; s <= steps; ++s)
            records += listRecord(static_cast<uint16_t>(s), 1000 + 100 * static_cast<uint64_t>(c) + s,
                                  static_cast<int16_t>(-2000 + 25 * s), s == steps);
        return {":LIST:DEL:ALL;:LIST:DATA " + blockOf(records) + ";:LIST:DATA?\n", blockOf(records) + ";+OK"};
    }
    default: {
        const std::string hertz = std::to_string(1000 + c) + std::to_string(100000 + i % 100000);
        return {":FREQ " + hertz + ";:FREQ?\n", hertz + ";+OK"};
    }
    }
}

class ManyClients : public ::testing::Test {
protected:
    void SetUp() override
    {
        watchTemperature(server.module());
        server.module().sampleCalibration();
        for (int c = 0; c < kClients; ++c) server.module().registerValue(clientRegister(c), 0);
        ASSERT_TRUE(server.start()) << server.errorText();
    }

    ModuleServer server;
};

TEST_F(ManyClients, EveryClientGetsItsOwnWholeRepliesBesideGarbageAndTheTemperatureWatch)
{
    // 2,500 messages a client keep the run short on a loaded two-core machine;
    // KAVRI_CROSS_SCALE=4 sends 10,000.
    const int rounds = scaled(2500);
    ScpiClient probe;
    ASSERT_TRUE(server.connect(probe));
    const std::string identityReply = ask(probe, "*IDN?\n");
    ASSERT_EQ(identityReply.substr(identityReply.size() - 4), ";+OK");
    const std::string identity = identityReply.substr(0, identityReply.size() - 4);
    probe.close();

    std::atomic<int> connected{0};
    // Clients the server has answered once (or that gave up): only those hold a slot for certain.
    std::atomic<int> answered{0};
    std::atomic<bool> release{false};
    std::vector<std::string> failures(kClients);
    std::vector<int> served(kClients, 0);
    const auto holdUntilReleased = [&] {
        while (!release) std::this_thread::yield();
    };

    std::vector<std::thread> clients;
    for (int c = 1; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            ScpiClient client;
            if (!server.connect(client)) {
                failures[c] = "no connection";
                ++connected;
                ++answered;
                return;
            }
            ++connected;
            // Round 1 reads what round 0 wrote; start from a known value.
            for (int i = 0; i < rounds; ++i) {
                const Exchange e = exchangeFor(c, i, identity);
                const std::string reply = ask(client, e.message);
                if (reply != e.reply) {
                    failures[c] = "round " + std::to_string(i) + ": " + e.message.substr(0, 80) + " answered " +
                                  reply.substr(0, 200) + " instead of " + e.reply.substr(0, 200);
                    break;
                }
                if (++served[c] == 1) ++answered;
            }
            if (served[c] == 0) ++answered;
            holdUntilReleased();
        });
    }
    // The careless client: garbage lines, a block past the input bound, and between them the
    // sensor over and under the watch's limit.
    clients.emplace_back([&] {
        ScpiClient client;
        if (!server.connect(client)) {
            failures[0] = "no connection";
            ++connected;
            ++answered;
            return;
        }
        ++connected;
        // Its own backlog (the rest of the oversized block, read a piece per turn beside the
        // others' messages) delays its next replies: the bound only catches a server that hangs.
        const auto askSlowly = [&](const std::string& message) {
            std::string reply;
            return client.query(message, reply, std::chrono::seconds(240)) ? reply : "<no reply>";
        };
        const std::string garbage[] = {
            "%%&&**(( :FOO:BAR 1,2,,3 ;;;\n",
            std::string("\x80\xff\xfe :FREQ \x01\x02 ;:POW?? ,,\n"),
            ":DEB:REG? 99999999999999999999;:LIST:DATA 12abc\n",
            ":::;;;???\n",
        };
        const int garbageRounds = std::max(4, rounds / 20);
        for (int i = 0; i < garbageRounds && failures[0].empty(); ++i) {
            const std::string reply = askSlowly(garbage[i % 4]);
            if (i == 0) ++answered;
            if (reply.rfind("-ERR ", 0) != 0 || reply.find("+OK") != std::string::npos)
                failures[0] = "garbage " + std::to_string(i) + " answered " + reply;
            if (i % 50 == 25) {
                const uint32_t sensor = (i / 50) % 2 == 0 ? 66 * 32 : 30 * 32;
                if (askSlowly(":DEB:REG " + std::to_string(kTemperature) + "," + std::to_string(sensor) + "\n") !=
                    "+OK")
                    failures[0] = "the sensor could not be set";
            }
            if (i == garbageRounds / 2) {
                const std::string huge =
                    "#7" + std::to_string(kInputBound + 100000) + std::string(kInputBound + 100000, 'x');
                const std::string overrun = askSlowly(":LIST:DATA " + huge + "\n");
                if (overrun != "-ERR -363, \"Input buffer overrun\"")
                    failures[0] = "the oversized block answered " + overrun;
            }
        }
        if (failures[0].empty() && askSlowly("*IDN?\n") != identity + ";+OK")
            failures[0] = "not served after its garbage";
        holdUntilReleased();
    });

    ASSERT_TRUE(pollUntil([&] { return connected == kClients && answered == kClients; }, std::chrono::seconds(60)));
    ScpiClient seventeenth;
    EXPECT_TRUE(server.connect(seventeenth));
    EXPECT_TRUE(seventeenth.waitForClose(std::chrono::seconds(30))) << "a seventeenth client was served";
    release = true;
    for (std::thread& t : clients) t.join();

    for (int c = 0; c < kClients; ++c) EXPECT_EQ(failures[c], "") << "client " << c;
    for (int c = 1; c < kClients; ++c) EXPECT_EQ(served[c], rounds) << "client " << c;
    // The watch ran throughout: the server still answers and stops in order.
    ASSERT_TRUE(server.connect(probe));
    EXPECT_EQ(ask(probe, ":DEB:REG " + std::to_string(kTemperature) + "," + std::to_string(30 * 32) + "\n"), "+OK");
    const ExitStatus status = server.stop();
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe();
}

}  // namespace
}  // namespace module_cross_test
