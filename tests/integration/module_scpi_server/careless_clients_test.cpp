// Slow, idle and careless clients: a client that reads its replies slowly or not at all holds
// up only itself, and gets every reply whole once it reads; after -363 the rest of the message
// is skipped as the parser reads it; long text is logged cut; unfinished
// messages cost little more memory than their text. No assertion here waits on a clock: each
// one waits for a reply or for a line of the server's log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "fixture_server.h"

namespace module_server_test {
namespace {

using namespace std::chrono_literals;

class CarelessClients : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << server.errorText(); }

    FixtureServer server;
};

// The reply to :TEST:TEXT? <length>: "abc...z" repeated.
std::string letters(size_t length)
{
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
}

// `count` copies of a text joined by ";" (commands of one message, or the results of its reply).
std::string joined(const std::string& text, int count)
{
    std::string all = text;
    for (int i = 1; i < count; ++i) all += ";" + text;
    return all;
}

// Memory a process has mapped for its data, in bytes ("VmData"): reserved buffer room counts
// whether it was written or not, and the sanitizer's shadow, reserved once at start, does not.
uint64_t dataBytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmData:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// Bytes the server has logged as received ("received soc:NN len:LLLL ...").
size_t loggedReceivedBytes(const std::string& log)
{
    size_t total = 0;
    std::istringstream lines(log);
    std::string line;
    int fd = 0;
    size_t len = 0;
    while (std::getline(lines, line))
        if (std::sscanf(line.c_str(), "received soc:%d len:%zu", &fd, &len) == 2) total += len;
    return total;
}

TEST_F(CarelessClients, ClientThatReadsSlowlyOrNotAtAllHoldsUpOnlyItself)
{
    ScpiClient slow;
    ScpiClient other;
    slow.setReceiveBuffer(4096);
    ASSERT_TRUE(server.connect(slow));
    ASSERT_TRUE(server.connect(other));
    // Twelve messages of ten long text queries each: 12 MB of replies, far more than the socket
    // buffers on both ends hold.
    const std::string message = joined(":TEST:TEXT? 100000", 10);
    const std::string expected = joined(letters(100000), 10) + ";+OK";
    const int count = 12;
    std::string messages;
    for (int i = 0; i < count; ++i) messages += message + "\n";
    ASSERT_TRUE(slow.send(messages));

    // Answered while the slow client has read nothing, then while it reads a little at a time.
    EXPECT_EQ(ask(other, "*OPC?\n"), "1;+OK");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(slow.readSome(4096)) << slow.errorText();
        EXPECT_EQ(ask(other, ":TEST:PAIR?\n"), "1,2;+OK");
    }
    // The slow client was still stuck then: its later messages had not even run.
    const std::string replyLogLine =
        expected.substr(0, 256) + "... (" + std::to_string(expected.size() + 2) + " bytes)";
    EXPECT_LT(server.countInOutput(replyLogLine), static_cast<size_t>(count));

    // Once it reads, every reply arrives whole, exact and in order.
    for (int i = 0; i < count; ++i) {
        std::string reply;
        ASSERT_TRUE(slow.readReply(reply, 60s)) << "reply " << i << ": " << slow.errorText();
        EXPECT_TRUE(reply == expected) << "reply " << i << " of " << reply.size() << " bytes";
    }
    EXPECT_EQ(ask(slow, "*OPC?\n"), "1;+OK");
    EXPECT_TRUE(server.waitForOutput(replyLogLine, count));
}

// After -363 the rest of the refused message is skipped as the parser reads it: a newline inside
// a quoted string or a block does not end it, so nothing of it runs; the error comes once and
// the next message is served.
TEST_F(CarelessClients, OverrunSkipsTheWholeMessageAndNothingOfItRuns)
{
    struct Case {
        const char* name;
        std::string text;
    };
    const std::string hidden = "\n:TEST:VAL 5\n*OPC?\n";
    const Case cases[] = {
        // The string is closed only after the input buffer's worth of text.
        {"quoted string", ":TEST:ECHO? \"1" + hidden + std::string(4u << 20, 'x') + "\"\n*OPC?\n"},
        // A block longer than the input buffer is refused with its header, not after its bytes.
        {"block of 4 MiB",
         ":TEST:SIZE? #74194304" + hidden + std::string((4u << 20) - hidden.size(), 'x') + "\n*OPC?\n"},
    };
    ScpiClient client;
    ASSERT_TRUE(server.connect(client));
    for (const Case& c : cases) {
        ASSERT_TRUE(client.send(c.text)) << c.name;
        std::string reply;
        ASSERT_TRUE(client.readReply(reply)) << c.name << ": " << client.errorText();
        EXPECT_EQ(reply, "-ERR -363, \"Input buffer overrun\"") << c.name;
        ASSERT_TRUE(client.readReply(reply)) << c.name << ": " << client.errorText();
        EXPECT_EQ(reply, "1;+OK") << c.name;
    }
    EXPECT_EQ(ask(client, ":TEST:VAL?\n"), "0;+OK");  // no hidden setting ran
}

// A false block length leaves the client's input skipped until as many bytes came; the reset
// text, sent on its own, ends the skip at once.
TEST_F(CarelessClients, ResetTextEndsTheSkipOfAFalseBlockLength)
{
    ScpiClient client;
    ASSERT_TRUE(server.connect(client));
    EXPECT_EQ(ask(client, ":TEST:SIZE? #9999999999\n:TEST:VAL 5\n"), "-ERR -363, \"Input buffer overrun\"");
    ASSERT_TRUE(client.send("@CarridgeReturn"));
    ASSERT_TRUE(server.waitForOutput("Parser position reset"));
    EXPECT_EQ(ask(client, ":TEST:VAL?\n"), "0;+OK");
}

// Each received chunk and each reply is logged as its first 256 bytes and its length, so a
// client cannot fill the module's storage through the log.
TEST_F(CarelessClients, LongTextIsLoggedCutWithItsLength)
{
    ScpiClient client;
    ASSERT_TRUE(server.connect(client));
    const size_t before = server.process().stdoutText().size();
    const std::string message = ":TEST:ECHO? \"" + letters(1000000) + "\"\n";
    EXPECT_EQ(ask(client, message), "-ERR -223, \"Too much data\"");
    const std::string reply = letters(1000000) + ";+OK";
    EXPECT_EQ(ask(client, ":TEST:TEXT? 1000000\n"), reply);
    ASSERT_TRUE(server.waitForOutput(reply.substr(0, 256) + "... (1000006 bytes)"));

    const std::string log = server.process().stdoutText().substr(before);
    EXPECT_LT(log.size(), message.size() / 4);
    std::istringstream lines(log);
    std::string line;
    size_t received = 0;
    size_t cut = 0;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 256u + 64u) << line.substr(0, 80);
        int fd = 0;
        size_t len = 0;
        int shown = 0;
        if (std::sscanf(line.c_str(), "received soc:%d len:%zu %n", &fd, &len, &shown) != 2) continue;
        received += len;
        if (len <= 256) continue;
        ++cut;
        const std::string text = line.substr(static_cast<size_t>(shown));
        EXPECT_EQ(text.substr(256), "... (" + std::to_string(len) + " bytes)") << line.substr(0, 80);
        EXPECT_NE(message.find(text.substr(0, 256)), std::string::npos) << line.substr(0, 80);
    }
    EXPECT_EQ(received, message.size() + std::strlen(":TEST:TEXT? 1000000\n"));
    EXPECT_GT(cut, 0u);
}

// A client that takes nothing of its waiting replies for 10 s is closed, with a log line; the
// others are served meanwhile.
TEST_F(CarelessClients, ClientWhoseRepliesStallIsClosed)
{
    ScpiClient stuck;
    ScpiClient other;
    stuck.setReceiveBuffer(4096);
    ASSERT_TRUE(server.connect(stuck));
    ASSERT_TRUE(server.connect(other));
    // 10 MB of replies: more than the socket buffers take (up to 4 MB on loopback).
    ASSERT_TRUE(stuck.send(joined(":TEST:TEXT? 1000000", 10) + "\n"));
    EXPECT_EQ(ask(other, "*OPC?\n"), "1;+OK");

    const std::string closing = "reply bytes for 10 s; connection closed";
    ASSERT_TRUE(server.process().waitUntil(
        [&] { return server.process().stderrText().find(closing) != std::string::npos; }, 60s))
        << server.process().stderrText();
    // What had left before the close still arrives, then the end of the connection: never the
    // whole reply.
    EXPECT_TRUE(stuck.waitForClose(30s)) << stuck.errorText();
    EXPECT_LT(stuck.buffered().size(), 10 * 1000001u);
    EXPECT_EQ(ask(other, ":TEST:PAIR?\n"), "1,2;+OK");
}

class CarelessClientsMemory : public CarelessClients {
protected:
    void SetUp() override
    {
        // The mapped memory shows what the server holds, not what the sanitizer keeps of freed
        // blocks (its quarantine); its other options stay.
        const char* options = std::getenv("ASAN_OPTIONS");
        server.environment(std::string("ASAN_OPTIONS=") + (options ? std::string(options) + ":" : "") +
                           "quarantine_size_mb=0");
        CarelessClients::SetUp();
    }
};

// Fifteen clients each holding an unfinished message of 3 MiB - 10 bytes: the server holds at
// most 1.25 bytes per byte of their text above what it held idle (growing one buffer by
// doubling would reserve 4 MiB each).
TEST_F(CarelessClientsMemory, UnfinishedMessagesCostLittleMoreThanTheirText)
{
    const size_t clients = 15;
    const size_t textSize = (3u << 20) - 10;
    std::vector<std::unique_ptr<ScpiClient>> connections;
    for (size_t i = 0; i < clients; ++i) {
        connections.push_back(std::make_unique<ScpiClient>());
        ASSERT_TRUE(server.connect(*connections.back()));
        ASSERT_EQ(ask(*connections.back(), "*OPC?\n"), "1;+OK");
    }
    const pid_t pid = server.process().pid();
    const size_t received = loggedReceivedBytes(server.process().stdoutText());
    const uint64_t idle = dataBytes(pid);
    ASSERT_GT(idle, 0u);

    const std::string text = ":TEST:ECHO? \"" + std::string(textSize - 13, 'x');
    for (auto& connection : connections) ASSERT_TRUE(connection->send(text));
    ASSERT_TRUE(server.process().waitUntil(
        [&] { return loggedReceivedBytes(server.process().stdoutText()) >= received + clients * textSize; }, 120s));

    const uint64_t held = dataBytes(pid);
    const uint64_t bound = uint64_t{clients} * textSize * 5 / 4;
    EXPECT_LT(held, idle + bound) << "idle " << idle << ", holding " << held;
    // Still served, and each client's message still completes.
    for (auto& connection : connections) EXPECT_EQ(ask(*connection, "\"\n"), "-ERR -223, \"Too much data\"");
    // Their finished messages are given back (the allocator may keep some of it for later).
    const uint64_t after = dataBytes(pid);
    EXPECT_LT(after + uint64_t{clients} * textSize / 2, held) << "holding " << held << ", after " << after;
}

}  // namespace
}  // namespace module_server_test
