// Many clients of the host's SCPI port at once, as they meet it: sdk_test_host in front of two
// scripted modules on a leased 127.k, the watchdog shortened to 400 ms and the send bound to
// 3 s. Each client's messages are cut at random points; every message is answered once, on
// its own connection, from the channel it selected; a message dropped by the watchdog or the
// input bound is answered once and its tail never runs; a client that stops reading holds up
// only itself and is closed; connections that come and go in a storm are all taken.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "posix/unique_fd.h"
#include "testsupport/fake_module.h"
#include "testsupport/module_server.h"
#include "testsupport/sdk_test_host.h"

namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;

constexpr const char* kVersion = "1999.0;+OK";
constexpr int kClients = 16;

// Module n answers client c's size query with n * 100 + c, so a reply tells both apart.
std::string sizeQuery(int client)
{
    return ":SYST:FILE:SIZE? c" + std::to_string(client);
}
std::string sizeAnswer(int module, int client)
{
    return std::to_string(module * 100 + client) + ";+OK";
}

class HostClientInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.valid());
        for (int n : {1, 2}) {
            fakes[n - 1] = std::make_unique<FakeModule>(host.subnet(), n);
            for (int c = 0; c < kClients; ++c) fakes[n - 1]->answer(sizeQuery(c) + ";", sizeAnswer(n, c) + "\r\n");
            ASSERT_TRUE(fakes[n - 1]->start());
        }
        host.modules(2)
            .moduleWait(60)
            .environment("KAVRI_TEST_SCPI_WATCHDOG_MS=400")
            .environment("KAVRI_TEST_SCPI_SEND_STALL_MS=3000");
        ASSERT_TRUE(host.start()) << host.errorText();
    }

    size_t logged(const std::string& text)
    {
        const std::string log = host.root().syslogText();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    }
    // Clients that connect to the host and close at once, one after another.
    void connectAndClose(int count)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(host.port());
        ASSERT_EQ(inet_pton(AF_INET, host.address().c_str(), &address.sin_addr), 1);
        for (int i = 0; i < count; ++i) {
            kavri::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            ASSERT_TRUE(fd.valid());
            ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << i;
        }
    }
    // Whether any module received a request holding the text.
    bool modulesReceived(const std::string& text)
    {
        for (const auto& fake : fakes)
            for (const std::string& request : fake->received())
                if (request.find(text) != std::string::npos) return true;
        return false;
    }

    SdkTestHost host;
    std::unique_ptr<FakeModule> fakes[2];
};

TEST_F(HostClientInput, PausedMessageIsAnsweredOnceAndItsTailNeverRuns)
{
    ScpiClient first;
    ScpiClient second;
    ASSERT_TRUE(host.connect(first));
    ASSERT_TRUE(host.connect(second));
    ASSERT_EQ(ask(second, ":INST 1\n"), "+OK");
    ASSERT_TRUE(first.send(":INST 2;"));
    std::string reply;
    ASSERT_TRUE(first.readReply(reply)) << first.errorText();  // the watchdog's drop
    EXPECT_EQ(reply, "-ERR -365, \"Time out error\"");
    ASSERT_TRUE(first.send(":FREQ 1.7e9\n"));
    EXPECT_EQ(ask(first, ":SYST:VERS?\n"), kVersion);  // the tail had no reply of its own
    EXPECT_EQ(ask(second, ":INST?\n"), "1;+OK");
    EXPECT_FALSE(modulesReceived("1.7e9"));
    EXPECT_EQ(second.buffered(), "");
    EXPECT_EQ(logged("SCPI watchdog: unfinished message of socket"), 1u);
}

TEST_F(HostClientInput, BlockHeaderAnnouncingTooMuchGetsOneOverrunAtOnce)
{
    ScpiClient first;
    ScpiClient second;
    ASSERT_TRUE(host.connect(first));
    ASSERT_TRUE(host.connect(second));
    // No byte of the block is sent: the header alone is refused.
    std::string reply;
    ASSERT_TRUE(first.query(":SYST:UPD:SOFT #9999999999", reply)) << first.errorText();
    EXPECT_EQ(reply, "-ERR -363, \"Input buffer overrun\"");
    // Block bytes are skipped as they come, newlines among them too; the others are served.
    ASSERT_TRUE(first.send(std::string(5000, '\n')));
    EXPECT_EQ(ask(second, ":SYST:VERS?\n"), kVersion);
    EXPECT_EQ(first.buffered(), "");
    EXPECT_FALSE(first.readSome(1, 200ms));  // no second reply came for the dropped message
    EXPECT_FALSE(modulesReceived(":SYST:UPD:SOFT"));
}

// One client short of the host's 16 slots: the harness's readiness connection may still hold a
// slot until the host has read its end, and a seventeenth connection is refused.
TEST_F(HostClientInput, FifteenClientsWithRandomCutsGetTheirOwnRepliesFromTheirChannel)
{
    constexpr int kMessages = 150;
    constexpr int kReaders = kClients - 1;
    std::vector<std::unique_ptr<ScpiClient>> clients;
    for (int c = 0; c < kReaders; ++c) {
        clients.push_back(std::make_unique<ScpiClient>());
        ASSERT_TRUE(host.connect(*clients.back())) << c;
    }
    std::vector<std::string> failures(kReaders);
    std::vector<std::thread> threads;
    for (int c = 0; c < kReaders; ++c) {
        threads.emplace_back([&, c] {
            std::mt19937 random(static_cast<unsigned>(1000 + c));
            std::string stream;
            std::vector<std::string> expected;
            for (int m = 0; m < kMessages; ++m) {
                const int kind = static_cast<int>(random() % 3);
                if (kind == 2) {
                    stream += ":SYST:VERS?\n";
                    expected.push_back(kVersion);
                } else {
                    const int module = kind + 1;
                    stream += ":INST " + std::to_string(module) + ";" + sizeQuery(c) + "\n";
                    expected.push_back(sizeAnswer(module, c));
                }
            }
            ScpiClient& client = *clients[static_cast<size_t>(c)];
            for (size_t at = 0; at < stream.size();) {
                const size_t piece = std::min<size_t>(1 + random() % 40, stream.size() - at);
                if (!client.send(stream.substr(at, piece))) {
                    failures[static_cast<size_t>(c)] = "send: " + client.errorText();
                    return;
                }
                at += piece;
                std::this_thread::yield();
            }
            for (int m = 0; m < kMessages; ++m) {
                std::string reply;
                if (!client.readReply(reply, 60s)) {
                    failures[static_cast<size_t>(c)] = "reply " + std::to_string(m) + " lost: " + client.errorText();
                    return;
                }
                if (reply != expected[static_cast<size_t>(m)]) {
                    failures[static_cast<size_t>(c)] =
                        "reply " + std::to_string(m) + ": " + reply + " instead of " + expected[static_cast<size_t>(m)];
                    return;
                }
            }
            // Nothing more than one reply per message came. The other clients' messages may
            // still be served before this one, as the replies above.
            std::string reply;
            if (!client.query(":SYST:VERS?\n", reply, 60s) || reply != kVersion)
                failures[static_cast<size_t>(c)] = "closing reply: " + reply + " " + client.errorText();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int c = 0; c < kReaders; ++c) EXPECT_EQ(failures[static_cast<size_t>(c)], "") << "client " << c;
    EXPECT_EQ(logged("SCPI watchdog"), 0u);
}

TEST_F(HostClientInput, ClientThatStopsReadingHoldsUpOnlyItselfAndIsClosed)
{
    fakes[0]->answer(":SYST:FILE:CAT:LIST?", std::string(4000, 'L') + ";+OK\r\n");
    ScpiClient reader;
    ASSERT_TRUE(host.connect(reader));
    ScpiClient stuck;
    stuck.setReceiveBuffer(4096);
    ASSERT_TRUE(host.connect(stuck));
    // It asks for megabytes without ever reading (the replies of module requests are a few
    // kilobytes each): the socket buffers fill and the rest waits at the host.
    std::string queries;
    for (int i = 0; i < 2000; ++i) queries += ":SYST:FILE:CAT:LIST?\n";
    ASSERT_TRUE(stuck.send(queries)) << stuck.errorText();
    // The others are served meanwhile, many times over.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(ask(reader, ":SYST:VERS?\n"), kVersion) << i;
    EXPECT_EQ(logged("took none of its"), 0u) << "closed before the others were served";
    // Its send stall (3 s) and the replies queued before it: 10 s on a loaded emulated run.
    ASSERT_TRUE(pollUntil([&] { return logged("took none of its") == 1; }, 90s));
    // The host closed it: with its replies unread, the connection is reset.
    EXPECT_TRUE(pollUntil([&] { return !stuck.send("*IDN?\n"); }, 10s));
    EXPECT_EQ(ask(reader, ":SYST:VERS?\n"), kVersion);
}

// Clients the host takes in one round, all gone before it comes to the last: the slots of those
// that left go to the one still there rather than refusing it. The host is stopped while they
// come, so they wait in its listen queue together.
TEST_F(HostClientInput, AClientAfterAFullSetOfDepartedOnesIsServed)
{
    const size_t refusedBefore = logged("Refused ");
    ASSERT_TRUE(host.process().signal(SIGSTOP));
    // Whatever fails, the host goes on before the test stops.
    connectAndClose(kClients);
    ScpiClient client;
    const bool connected = host.connect(client);
    ASSERT_TRUE(host.process().signal(SIGCONT));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(connected);
    EXPECT_EQ(ask(client, ":SYST:VERS?\n"), kVersion);
    EXPECT_EQ(logged("Refused "), refusedBefore);
}

TEST_F(HostClientInput, ConnectionsThatComeAndGoInAStormAreAllTaken)
{
    const size_t before = logged("New client ") + logged("Refused ");
    constexpr int kStorm = 600;
    ASSERT_NO_FATAL_FAILURE(connectAndClose(kStorm));
    ASSERT_TRUE(pollUntil([&] { return logged("New client ") + logged("Refused ") >= before + kStorm; }, 60s))
        << logged("New client ") + logged("Refused ") - before;
    ScpiClient client;
    ASSERT_TRUE(host.connect(client));
    EXPECT_EQ(ask(client, ":SYST:VERS?\n"), kVersion);
}

}  // namespace
