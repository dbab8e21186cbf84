// The host's SCPI front end as clients meet it: sdk_test_host on a private 127.k, its
// settings record under its own KAVRI_ROOT, the watchdog shortened to 1.5 s. Where the
// order of reads matters, the host's log of received blocks is the handshake.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/module_server.h"
#include "testsupport/sdk_test_host.h"

namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;

constexpr const char* kIdn = "Orvak Electronics Ltd.,ZR6391P,0000000,";

class HostFrontEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.valid());
        host.environment("KAVRI_TEST_SCPI_WATCHDOG_MS=1500");
        ASSERT_TRUE(host.start()) << host.errorText();
        ASSERT_TRUE(host.connect(first)) << first.errorText();
        ASSERT_TRUE(host.connect(second)) << second.errorText();
    }

    size_t logged(const std::string& text)
    {
        const std::string log = host.root().syslogText();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    }
    // Sends and waits until the host has read it (its log of received blocks).
    void sendAndWaitForRead(ScpiClient& client, const std::string& text)
    {
        const size_t before = logged("soc:");
        ASSERT_TRUE(client.send(text));
        ASSERT_TRUE(pollUntil([&] { return logged("soc:") > before; }, 10s));
    }

    SdkTestHost host;
    ScpiClient first;
    ScpiClient second;
};

TEST_F(HostFrontEnd, BuiltInsAnswerInTheReplyGrammar)
{
    const std::string idn = ask(first, "*IDN?\n");
    EXPECT_EQ(idn.rfind(kIdn, 0), 0u) << idn;
    EXPECT_EQ(idn.substr(idn.size() - 4), ";+OK");
    EXPECT_EQ(ask(first, "*IDN?;*OPC\n"), idn.substr(0, idn.size() - 4) + ";-ERR -113, \"Undefined header\"");
    EXPECT_EQ(ask(first, ":SYST:VERS?;:STAT:OPER:ENAB?\n"), "1999.0;0;+OK");
    EXPECT_EQ(ask(first, ":STAT:PRES\n"), "+OK");
    EXPECT_TRUE(host.root().logged("ScpiParser::init_new_scpi done"));
    EXPECT_TRUE(host.root().logged("test seam KAVRI_TEST_SCPI_WATCHDOG_MS: 1500 ms"));
}

TEST_F(HostFrontEnd, SplitMessageIsAnsweredOnce)
{
    sendAndWaitForRead(first, ":SYST:VE");
    EXPECT_EQ(ask(first, "RS?\n"), "1999.0;+OK");
    EXPECT_EQ(ask(first, ":SYST:VERS?\n"), "1999.0;+OK");  // nothing else came in between
}

TEST_F(HostFrontEnd, HalfMessageDelaysNoOneAndIsDroppedByTheWatchdog)
{
    sendAndWaitForRead(first, ":SYST:VE");
    // Answered while the half message waits for its rest, which then still completes it.
    EXPECT_EQ(ask(second, ":SYST:VERS?\n"), "1999.0;+OK");
    EXPECT_EQ(ask(first, "RS?\n"), "1999.0;+OK");
    EXPECT_EQ(logged("SCPI watchdog"), 0u);

    sendAndWaitForRead(first, ":SYST:VE");
    std::string reply;
    ASSERT_TRUE(first.readReply(reply)) << first.errorText();
    EXPECT_EQ(reply, "-ERR -365, \"Time out error\"");
    EXPECT_EQ(logged("SCPI watchdog: unfinished message of socket"), 1u);
    // The rest ends the dropped message and is not answered on its own.
    EXPECT_EQ(ask(first, "RS?\n:SYST:VERS?\n"), "1999.0;+OK");
    EXPECT_EQ(first.buffered(), "");
}

TEST_F(HostFrontEnd, ClientLeavingMidMessageDisturbsNoOne)
{
    // The start-up's connection probe leaves first; under load the host may log that late.
    ASSERT_TRUE(pollUntil([&] { return logged("disconnected") == 1; }, 10s));
    const size_t gone = 1;
    sendAndWaitForRead(first, ":SYST:VERS?;*IDN");
    sendAndWaitForRead(second, ":SYST:COMM:LAN:DNS #3100abc");
    first.close();
    ASSERT_TRUE(pollUntil([&] { return logged("disconnected") == gone + 1; }, 10s));
    ScpiClient third;
    ASSERT_TRUE(host.connect(third));
    EXPECT_EQ(ask(third, ":SYST:VERS?\n"), "1999.0;+OK");
    second.close();
    ASSERT_TRUE(pollUntil([&] { return logged("disconnected") == gone + 2; }, 10s));
    EXPECT_EQ(ask(third, ":SYST:VERS?\n"), "1999.0;+OK");
}

TEST_F(HostFrontEnd, OverlongMessageIsRefusedForItsClientOnly)
{
    const std::string piece(64 * 1024, 'a');
    for (size_t sent = 0; sent <= 3 * 1024 * 1024; sent += piece.size()) ASSERT_TRUE(first.send(piece));
    std::string reply;
    ASSERT_TRUE(first.readReply(reply, 30s)) << first.errorText();
    EXPECT_EQ(reply, "-ERR -363, \"Input buffer overrun\"");
    EXPECT_EQ(ask(second, ":SYST:VERS?\n"), "1999.0;+OK");
    EXPECT_EQ(ask(first, "\n:SYST:VERS?\n"), "1999.0;+OK");  // the dropped message ends unanswered
}

TEST_F(HostFrontEnd, GarbageAndNulBytesAffectOnlyTheirClient)
{
    const char bytes[] = "\0\x01\xfe:*?;;#\"x\"\n";
    const std::string garbage(bytes, sizeof bytes - 1);
    const std::string reply = ask(first, garbage);
    EXPECT_EQ(reply.substr(0, 5), "-ERR ") << reply;
    EXPECT_EQ(ask(second, ":SYST:VERS?\n"), "1999.0;+OK");
    EXPECT_EQ(ask(first, ":SYST:VERS?\n"), "1999.0;+OK");
}

TEST_F(HostFrontEnd, SettingsFromTheLanAreExternal)
{
    ScpiClient lan;
    ASSERT_TRUE(host.connect(lan, host.subnet().address(0, 9))) << lan.errorText();
    ScpiClient local;
    ASSERT_TRUE(host.connect(local, "127.0.0.1")) << local.errorText();
    EXPECT_EQ(ask(local, ":STAT:PRES\n"), "+OK");
    EXPECT_EQ(ask(lan, ":SYST:VERS?\n"), "1999.0;+OK");
    EXPECT_EQ(logged("external setting"), 0u);
    EXPECT_EQ(ask(lan, ":STAT:PRES\n"), "+OK");
    ASSERT_TRUE(pollUntil([&] { return logged("external setting") == 1; }, 10s));
    EXPECT_EQ(ask(local, ":STAT:OPER:ENAB 2\n"), "+OK");
    EXPECT_EQ(ask(lan, ":STAT:OPER:ENAB?\n"), "2;+OK");
    EXPECT_EQ(logged("external setting"), 1u);
}

TEST_F(HostFrontEnd, EachSettingMessageFromTheLanCountsOnceWhateverTheReads)
{
    ScpiClient lan;
    ASSERT_TRUE(host.connect(lan, host.subnet().address(0, 9))) << lan.errorText();
    // Three settings and a query in one read: one refresh per setting.
    ASSERT_TRUE(lan.send(":STAT:PRES\n:SYST:VERS?\n:STAT:OPER:ENAB 2\n:STAT:QUES:ENAB 4\n"));
    std::string reply;
    for (const char* expected : {"+OK", "1999.0;+OK", "+OK", "+OK"}) {
        ASSERT_TRUE(lan.readReply(reply)) << lan.errorText();
        EXPECT_EQ(reply, expected);
    }
    // A read that completes no message, and a query, refresh nothing.
    ASSERT_TRUE(lan.send(":SYST:VE"));
    ASSERT_TRUE(pollUntil([&] { return logged("received \":SYST:VE\"") == 1; }, 10s));  // read on its own
    EXPECT_EQ(ask(lan, "RS?\n"), "1999.0;+OK");
    EXPECT_EQ(logged("external setting"), 3u);
}

TEST_F(HostFrontEnd, StopsInOrderOnSigterm)
{
    const ExitStatus status = host.stop();
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe();
}

}  // namespace
