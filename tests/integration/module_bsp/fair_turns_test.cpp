// Fair turns through module_scpi_server with the product's library: *RST takes about a second
// (the expander reset wait), and a client that sends several of them in one write never makes
// another client wait behind all of them.
#include <gtest/gtest.h>
#include <signal.h>

#include <future>

#include "bsp_server.h"

namespace bsp_server_test {
namespace {

using FairTurns = BspServer;

// Holds the server stopped, so that bytes sent meanwhile are all waiting when it goes on.
class Paused {
public:
    explicit Paused(ChildProcess& process) : m_process(process) { m_paused = m_process.signal(SIGSTOP); }
    ~Paused() { resume(); }
    bool paused() const { return m_paused; }
    void resume()
    {
        if (m_paused) m_process.signal(SIGCONT);
        m_paused = false;
    }

private:
    ChildProcess& m_process;
    bool m_paused = false;
};

TEST_F(FairTurns, AnotherClientIsAnsweredBetweenResetsSentInOneWrite)
{
    ASSERT_TRUE(start());
    ScpiClient& resetting = m_client;
    ScpiClient other;
    ASSERT_TRUE(m_server.connect(other));
    // The resetting client is served first in the next round.
    ASSERT_EQ(ask("*OPC?"), "1;+OK");
    ASSERT_EQ(kavri::testsupport::ask(other, "*OPC?\n"), "1;+OK");

    // The line *RST prints (its log line holds the same text after a time stamp).
    const std::string resetLine = "\n**** RESET *****\n";
    const size_t resetsBefore = m_server.countInOutput(resetLine);
    const size_t logStart = m_server.process().stdoutText().size();
    {
        Paused paused(m_server.process());
        ASSERT_TRUE(paused.paused());
        ASSERT_TRUE(resetting.send("*RST\n*RST\n"));
        ASSERT_TRUE(other.send("*IDN?\n"));
    }
    const std::string identity = "Orvak Electronics Ltd.,ZR6391D,SIM-0001,11-2023;+OK";
    std::string reply;
    ASSERT_TRUE(other.readReply(reply, std::chrono::seconds(30))) << other.errorText();
    EXPECT_EQ(reply, identity);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(resetting.readReply(reply, std::chrono::seconds(30))) << resetting.errorText();
        EXPECT_EQ(reply, "+OK");
    }
    ASSERT_TRUE(m_server.waitForOutput(resetLine, resetsBefore + 2));

    // In the server's log the other client's reply comes before the second reset started.
    const std::string log = m_server.process().stdoutText().substr(logStart);
    const size_t firstReset = log.find(resetLine);
    const size_t secondReset = log.find(resetLine, firstReset + 1);
    const size_t answer = log.find(identity);
    ASSERT_NE(secondReset, std::string::npos) << log;
    ASSERT_NE(answer, std::string::npos) << log;
    EXPECT_LT(answer, secondReset) << log;
}

// A message that runs longer than the send stall bound (eleven resets in one message) keeps the
// loop from sending meanwhile; a client that reads all along keeps its connection.
TEST_F(FairTurns, ClientReadingAllAlongKeepsItsConnectionThroughAnotherClientsLongMessage)
{
    ASSERT_TRUE(start());
    ScpiClient reading;
    reading.setReceiveBuffer(4096);
    ASSERT_TRUE(m_server.connect(reading));
    ScpiClient resetting;
    ASSERT_TRUE(m_server.connect(resetting));
    // About 6 MB of replies: more than the socket buffers hold, so part of it waits in the
    // server until the client reads.
    const std::string identity = "Orvak Electronics Ltd.,ZR6391D,SIM-0001,11-2023";
    const int count = 120000;
    std::string message = "*IDN?";
    std::string expected = identity;
    for (int i = 1; i < count; ++i) {
        message += ";*IDN?";
        expected += ";" + identity;
    }
    expected += ";+OK";
    ASSERT_TRUE(reading.send(message + "\n"));
    // Its reply is logged once its message has run; then the turn order puts the reading
    // client's socket before the resetting client's message in a round.
    const std::string logged = expected.substr(0, 256) + "... (" + std::to_string(expected.size() + 2) + " bytes)";
    ASSERT_TRUE(
        m_server.process().waitUntil([&] { return m_server.countInOutput(logged) > 0; }, std::chrono::seconds(60)));
    std::string reply;
    ASSERT_EQ(ask("*OPC?"), "1;+OK");

    std::future<std::string> replies = std::async(std::launch::async, [&reading] {
        std::string text;
        return reading.readReply(text, std::chrono::seconds(120)) ? text : "<no reply: " + reading.errorText() + ">";
    });
    std::string resetMessage = "*RST";
    for (int i = 1; i < 11; ++i) resetMessage += ";*RST";
    ASSERT_TRUE(resetting.send(resetMessage + "\n"));
    EXPECT_TRUE(resetting.readReply(reply, std::chrono::seconds(60))) << resetting.errorText();
    EXPECT_EQ(reply, "+OK");
    const std::string got = replies.get();
    EXPECT_EQ(got.size(), expected.size()) << got.substr(0, 80);
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(m_server.process().stderrText().find("connection closed"), std::string::npos);
}

}  // namespace
}  // namespace bsp_server_test
