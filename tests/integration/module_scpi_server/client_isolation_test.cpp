// Each client's text is assembled on its own: half messages, the parser reset text, garbage,
// oversize input and clients that leave mid-block never disturb another client's replies.
// Where the order of reads matters, the server's "received" log line is the handshake.
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "fixture_server.h"

namespace module_server_test {
namespace {

class ClientIsolation : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << server.errorText(); }

    // Sends text and waits until the server has read it.
    void sendAndWaitForRead(ScpiClient& client, const std::string& text)
    {
        const size_t reads = server.countInOutput("received soc:");
        ASSERT_TRUE(client.send(text));
        ASSERT_TRUE(server.waitForOutput("received soc:", reads + 1));
    }

    // Connects both clients of the fixture.
    void connectBoth()
    {
        ASSERT_TRUE(server.connect(first));
        ASSERT_TRUE(server.connect(second));
    }

    FixtureServer server;
    ScpiClient first;
    ScpiClient second;
};

std::string randomBytes(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

TEST_F(ClientIsolation, SplitMessageIsAnsweredOnceAfterTheSecondRead)
{
    ScpiClient& client = first;
    ASSERT_TRUE(server.connect(client));
    sendAndWaitForRead(client, ":TEST:VAL 3;:TEST:VA");
    EXPECT_EQ(ask(client, "L?\n"), "3;+OK");
    EXPECT_EQ(ask(client, "*OPC?\n"), "1;+OK");  // nothing else was answered in between
}

TEST_F(ClientIsolation, ResetTextForgetsTheHalfMessage)
{
    ScpiClient& client = first;
    ASSERT_TRUE(server.connect(client));
    sendAndWaitForRead(client, ":TEST:VAL 9");
    ASSERT_TRUE(client.send("@CarridgeReturn"));
    ASSERT_TRUE(server.waitForOutput("Parser position reset"));
    EXPECT_EQ(ask(client, ":TEST:VAL?\n"), "0;+OK");
}

TEST_F(ClientIsolation, ResetTextAsAWholeMessageIsNoCommand)
{
    ScpiClient& client = first;
    ASSERT_TRUE(server.connect(client));
    EXPECT_EQ(ask(client, "*OPC?\n@CarridgeReturn\n"), "1;+OK");
    EXPECT_EQ(ask(client, ":TEST:VAL?\n"), "0;+OK");
    EXPECT_EQ(server.countInOutput("Parser position reset"), 1u);
}

TEST_F(ClientIsolation, InterleavedHalfMessagesStayApart)
{
    connectBoth();
    sendAndWaitForRead(first, ":TEST:VAL 4");
    sendAndWaitForRead(second, ":TEST:PA");
    sendAndWaitForRead(first, "2;:TEST:VA");
    EXPECT_EQ(ask(second, "IR?\n"), "1,2;+OK");
    EXPECT_EQ(ask(first, "L?\n"), "42;+OK");
}

TEST_F(ClientIsolation, SeventeenthClientIsClosedAndTheOthersAreServed)
{
    std::vector<std::unique_ptr<ScpiClient>> clients;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(std::make_unique<ScpiClient>());
        ASSERT_TRUE(server.connect(*clients.back()));
        ASSERT_EQ(ask(*clients.back(), "*OPC?\n"), "1;+OK") << "client " << i + 1;
    }
    ScpiClient seventeenth;
    ASSERT_TRUE(server.connect(seventeenth));
    EXPECT_TRUE(seventeenth.waitForClose(std::chrono::seconds(10)));
    for (auto& client : clients) EXPECT_EQ(ask(*client, ":TEST:PAIR?\n"), "1,2;+OK");
    // A freed slot takes the next client.
    clients.front()->close();
    ASSERT_TRUE(server.waitForOutput("Host disconnected"));
    ScpiClient late;
    ASSERT_TRUE(server.connect(late));
    EXPECT_EQ(ask(late, "*OPC?\n"), "1;+OK");
}

TEST_F(ClientIsolation, LargeBlocksArriveWholeAndALeavingClientLeavesNothingBehind)
{
    const std::string data = randomBytes(1000000, 3);
    const uint32_t sum = std::accumulate(data.begin(), data.end(), 0u,
                                         [](uint32_t s, char c) { return s + static_cast<unsigned char>(c); });
    connectBoth();
    ScpiClient& staying = first;
    ScpiClient& leaving = second;
    sendAndWaitForRead(staying, ":TEST:SIZE? #71000000" + data.substr(0, 300000));
    sendAndWaitForRead(leaving, ":TEST:SIZE? #71000000" + data.substr(0, 5000));
    leaving.close();
    ASSERT_TRUE(server.waitForOutput("Host disconnected"));
    EXPECT_EQ(ask(staying, data.substr(300000) + "\n"), "1000000," + std::to_string(sum) + ";+OK");
    ScpiClient next;
    ASSERT_TRUE(server.connect(next));
    EXPECT_EQ(ask(next, ":TEST:PAIR?\n"), "1,2;+OK");
}

TEST_F(ClientIsolation, OversizeMessageIsDroppedForItsClientOnly)
{
    connectBoth();
    ScpiClient& flooding = first;
    ScpiClient& other = second;
    sendAndWaitForRead(other, ":TEST:PA");
    // A message longer than the parser's 3 MiB input buffer.
    ASSERT_TRUE(flooding.send(":TEST:ECHO? " + std::string(3200000, 'x')));
    std::string reply;
    ASSERT_TRUE(flooding.readReply(reply)) << flooding.errorText();
    EXPECT_EQ(reply, "-ERR -363, \"Input buffer overrun\"");
    EXPECT_EQ(ask(other, "IR?\n"), "1,2;+OK");
    // The rest of the dropped message is skipped up to its newline; the client goes on with
    // its next message.
    EXPECT_EQ(ask(flooding, std::string(100000, 'x') + "\n*OPC?\n"), "1;+OK");
    EXPECT_EQ(ask(other, ":TEST:ERR?\n"), "-363,\"Input buffer overrun\";+OK");
}

// A client that stops reading its replies is let go once a send to it stalls; it never
// holds the one server thread for the rest of what it asked.
TEST_F(ClientIsolation, ClientThatStopsReadingIsLetGoAndTheOthersAreServed)
{
    connectBoth();
    ScpiClient& stalled = first;
    ScpiClient& other = second;
    // Far more reply bytes than the socket buffers on both ends hold.
    std::string queries;
    for (int i = 0; i < 30; ++i) queries += ":TEST:BLOC? 10000000\n";
    ASSERT_TRUE(stalled.send(queries));
    ASSERT_TRUE(server.process().waitUntil([&] { return server.countInOutput("Host disconnected") >= 1; },
                                           std::chrono::seconds(90)))
        << "the server still serves the client that stopped reading";
    EXPECT_EQ(ask(other, "*OPC?\n"), "1;+OK");
}

TEST_F(ClientIsolation, GarbageFromOneClientLeavesAnotherClientsMessageIntact)
{
    connectBoth();
    ScpiClient& noisy = first;
    ScpiClient& other = second;
    sendAndWaitForRead(other, ":TEST:VAL 1");
    const std::string garbage = randomBytes(65536, 11);
    const size_t reads = server.countInOutput("received soc:");
    ASSERT_TRUE(noisy.send(garbage));
    ASSERT_TRUE(server.waitForOutput("received soc:", reads + garbage.size() / 2048));
    noisy.close();
    EXPECT_EQ(ask(other, "7;:TEST:VAL?\n"), "17;+OK");
}

}  // namespace
}  // namespace module_server_test
