// The host's SCPI port when clients and modules misbehave: sdk_test_host in front of a scripted
// module on a leased 127.k. Clients take turns, one message each; a module's reply reaches the
// client whole or as a failure, never cut with "+OK"; a module that stops answering costs one
// request its bound and is then refused at once until it answers a poll; a client whose dropped
// message never ends is closed after its one error reply; client text never forges a log line.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "fake_modules_host.h"
#include "instrument_sdk/ModuleReadBack.h"
#include "testsupport/child_process.h"

namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;

class HostTurns : public FakeModulesHost {
protected:
    // The connections of module 1 whose bytes hold `text`.
    size_t moduleRequests(const std::string& text)
    {
        const std::vector<std::string> received = module(1).received();
        return static_cast<size_t>(std::count_if(received.begin(), received.end(), [&](const std::string& bytes) {
            return bytes.find(text) != std::string::npos;
        }));
    }
    // Syslog lines that hold `text`.
    size_t linesContaining(const std::string& text)
    {
        std::istringstream log(host.root().syslogText());
        size_t count = 0;
        for (std::string line; std::getline(log, line);) count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    // One module, to be read back at the next short poll (the full poll does not come during
    // the test): a request closed without an answer, as by a module that died after taking it,
    // leaves it live, but the setting may have run. From then on every message the module gets
    // is answered once the test releases it. `other` is connected and served once; its IDN is
    // returned, and the module's connections so far are in `before`.
    std::string startWithAReadBackDue(ScpiClient& other, size_t& before)
    {
        host.environment("KAVRI_TEST_DOWN_POLL_MS=200");
        start(1);
        EXPECT_TRUE(host.connect(other));
        const std::string idn = kavri::testsupport::ask(other, "*IDN?\n");
        EXPECT_NE(idn.find("+OK"), std::string::npos) << idn;
        module(1).closeWithoutAnswerTo(":FREQ 2e9");
        EXPECT_EQ(ask(":FREQ 2e9").rfind("-ERR", 0), 0u);
        module(1).holdReplies();
        before = module(1).connections();
        return idn;
    }
    // Syslog lines that begin with `text`.
    size_t linesBeginningWith(const std::string& text)
    {
        std::istringstream log(host.root().syslogText());
        size_t count = 0;
        for (std::string line; std::getline(log, line);) count += line.compare(0, text.size(), text) == 0 ? 1 : 0;
        return count;
    }
};

TEST_F(HostTurns, AnotherClientIsServedBetweenTheMessagesOfABatch)
{
    start(1);
    ScpiClient other;
    ASSERT_TRUE(host.connect(other));
    const std::string idn = kavri::testsupport::ask(other, "*IDN?\n");  // connected and served before the batch
    ASSERT_NE(idn.find("+OK"), std::string::npos) << idn;
    module(1).answer(":FREQ?", "1e9;+OK\r\n").holdReplies();
    const size_t before = moduleRequests(":FREQ?");  // the start-up's

    ASSERT_TRUE(client.send(":FREQ?\n:FREQ?\n:FREQ?\n"));
    ASSERT_TRUE(pollUntil([&] { return moduleRequests(":FREQ?") == before + 1; }, 30s));
    ASSERT_TRUE(other.send("*IDN?\n"));
    module(1).release();
    // The batch's first reply, then the other client's turn, while the batch's second message
    // waits at the module for a release that has not come yet.
    std::string reply;
    ASSERT_TRUE(client.readReply(reply, 30s)) << client.errorText();
    EXPECT_EQ(reply, "1e9;+OK");
    ASSERT_TRUE(other.readReply(reply, 30s)) << other.errorText();
    EXPECT_EQ(reply, idn);
    EXPECT_LE(moduleRequests(":FREQ?"), before + 2);

    module(1).release();
    module(1).release();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(client.readReply(reply, 30s)) << client.errorText();
        EXPECT_EQ(reply, "1e9;+OK");
    }
    EXPECT_EQ(moduleRequests(":FREQ?"), before + 3);
}

// A module that answers each read-back query slowly (here: when the test lets it) holds a client
// for one query at a time, not the whole read-back.
TEST_F(HostTurns, AnotherClientIsServedBetweenTwoElementsOfAReadBack)
{
    ScpiClient other;
    size_t before = 0;
    const std::string idn = startWithAReadBackDue(other, before);
    ASSERT_FALSE(HasFailure());
    size_t released = 0;
    const auto nextMessage = [&] {
        return pollUntil([&] { return module(1).connections() > before + released; }, 30s);
    };
    const auto releaseOne = [&] {
        module(1).release();
        ++released;
    };
    std::string reply;

    // The poll's question (a connection is counted when accepted, before its bytes come).
    ASSERT_TRUE(pollUntil(
        [&] {
            const std::vector<std::string> received = module(1).received();
            return received.size() > before && received[before].find(":SYST:TEMP?") != std::string::npos;
        },
        30s));
    releaseOne();
    ASSERT_TRUE(nextMessage());  // the read-back's first query

    const size_t idnsLogged = linesContaining("*IDN?");
    ASSERT_TRUE(other.send("*IDN?\n"));
    ASSERT_TRUE(pollUntil([&] { return linesContaining("*IDN?") > idnsLogged; }, 30s));
    const size_t queries = OrvakElec::Kavri::moduleReadBackQueries().size();
    const size_t firstQuery = released;
    bool served = false;
    while (!served && released - firstQuery < queries) {
        releaseOne();
        ASSERT_TRUE(pollUntil(
            [&] { return (served = other.readReply(reply, 0ms)) || module(1).connections() > before + released; },
            30s));
    }
    ASSERT_TRUE(served);
    EXPECT_EQ(reply, idn);
    // Served while the read-back had queries to go.
    EXPECT_LT(released - firstQuery, queries);

    for (size_t i = 0; i < queries; ++i) module(1).release();
    ASSERT_TRUE(pollUntil([&] { return linesContaining("Mod 1 answers again:") == 1; }, 30s));
    EXPECT_EQ(module(1).connections(), before + 1 + queries);
}

// Clients already waiting for the parser go before the read-back takes it again: a client whose
// message waits behind one element is answered before the module is asked a second element
// more (the next one may have been asked while its message was on its way to the lease), round
// after round.
TEST_F(HostTurns, AClientWaitingGoesBeforeTheReadBacksNextElements)
{
    ScpiClient other;
    size_t before = 0;
    const std::string idn = startWithAReadBackDue(other, before);
    ASSERT_FALSE(HasFailure());
    size_t released = 0;
    // Once module 1 has the request after the ones released, or the client its reply.
    std::string reply;
    const auto nextMessageOrReply = [&](bool& served) {
        return pollUntil(
            [&] { return (served = other.readReply(reply, 0ms)) || module(1).connections() > before + released; }, 30s);
    };
    ASSERT_TRUE(pollUntil([&] { return module(1).connections() > before; }, 30s));  // the poll
    module(1).release();
    ++released;
    bool served = false;
    ASSERT_TRUE(nextMessageOrReply(served));  // the read-back's first query
    ASSERT_FALSE(served);

    const size_t queries = OrvakElec::Kavri::moduleReadBackQueries().size();
    constexpr int kRounds = 10;
    ASSERT_GT(queries, 2u * kRounds);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const size_t idnsLogged = linesContaining("*IDN?");
        ASSERT_TRUE(other.send("*IDN?\n"));
        ASSERT_TRUE(pollUntil([&] { return linesContaining("*IDN?") > idnsLogged; }, 30s));
        served = false;
        for (int element = 0; element < 2 && !served; ++element) {
            module(1).release();
            ++released;
            ASSERT_TRUE(nextMessageOrReply(served));
        }
        ASSERT_TRUE(served);
        EXPECT_EQ(reply, idn);
        // The read-back's next query, unless it is on its way already.
        ASSERT_TRUE(nextMessageOrReply(served));
    }

    for (size_t i = 0; i < queries; ++i) module(1).release();
    ASSERT_TRUE(pollUntil([&] { return linesContaining("Mod 1 answers again:") == 1; }, 30s));
    EXPECT_EQ(module(1).connections(), before + 1 + queries);
}

TEST_F(HostTurns, ModuleRepliesComeWholeOrAsAnError)
{
    start(1);
    // A catalogue past 4096 bytes, with the value of the query after it.
    const std::string catalogue(20000, 'c');
    module(1).answer(":SYST:FILE:CAT:LIST?", catalogue + ";1e9;+OK\r\n");
    EXPECT_EQ(ask(":INST 1;:SYST:FILE:CAT:LIST?;:FREQ?"), catalogue + ";1e9;+OK");

    // Past the bound: refused, and the module stays live.
    module(1).answer(":SYST:FILE:CAT:PATT?", std::string(70000, 'p') + ";+OK\r\n");
    EXPECT_EQ(ask(":SYST:FILE:CAT:PATT?"), "-ERR -223, \"Too much data\"");
    EXPECT_EQ(ask(":SYST:FILE:CAT:LIST?"), catalogue + ";1e9;+OK");

    // Cut by the module's close: a failure, never "+OK".
    module(1).answer(":FREQ?", "1e9;+O").behaviour(FakeModule::Behaviour::CloseAfterAnswer);
    EXPECT_EQ(ask(":FREQ?"), "-ERR Error while receiving server's msg");
}

TEST_F(HostTurns, SilentModuleStallsOneRequestUntilItAnswersAPollAgain)
{
    host.environment("KAVRI_TEST_MODULE_RECEIVE_MS=1000").environment("KAVRI_TEST_DOWN_POLL_MS=200");
    start(1);
    ScpiClient other;
    ASSERT_TRUE(host.connect(other));
    module(1).answer(":FREQ?", "1e9;+OK\r\n").behaviour(FakeModule::Behaviour::Silent);
    const size_t queries = moduleRequests(":FREQ?");  // the start-up's
    const size_t outputs = moduleRequests(":OUTP");

    EXPECT_EQ(ask(":FREQ?"), "-ERR Receive timeout");
    EXPECT_EQ(moduleRequests(":FREQ?"), queries + 1);
    // The next request fails at once, without contacting the module; others are served.
    EXPECT_EQ(ask(":FREQ?"), "-ERR Module not answering");
    EXPECT_EQ(ask(":OUTP ON"), "-ERR -360, \"Communication error\"");
    EXPECT_EQ(moduleRequests(":FREQ?"), queries + 1);
    EXPECT_EQ(moduleRequests(":OUTP"), outputs);
    const std::string idn = kavri::testsupport::ask(other, "*IDN?\n");
    EXPECT_NE(idn.find("+OK"), std::string::npos) << idn;
    EXPECT_EQ(records().number(1, LDT_CHAN_STAT), 0);

    // It answers again: the poll finds it, and requests go through.
    module(1).behaviour(FakeModule::Behaviour::Answer);
    ASSERT_TRUE(pollUntil([&] { return host.root().loggedLine("Module 1 answers: live"); }, 60s));
    EXPECT_EQ(ask(":FREQ?"), "1e9;+OK");
    EXPECT_EQ(records().number(1, LDT_CHAN_STAT), 1);
}

TEST_F(HostTurns, ClientWhoseDroppedMessageNeverEndsIsClosedAfterItsOneError)
{
    host.environment("KAVRI_TEST_SCPI_WATCHDOG_MS=400");
    start(1);
    std::string reply;
    ASSERT_TRUE(client.query(":SYST:UPD:SOFT #9999999999", reply)) << client.errorText();
    EXPECT_EQ(reply, "-ERR -363, \"Input buffer overrun\"");
    EXPECT_TRUE(client.waitForClose(30s));
    EXPECT_EQ(client.buffered(), "");
    EXPECT_TRUE(host.root().logged("its dropped message did not end"));

    ScpiClient next;
    ASSERT_TRUE(host.connect(next));
    const std::string idn = kavri::testsupport::ask(next, "*IDN?\n");
    EXPECT_NE(idn.find("+OK"), std::string::npos) << idn;
}

TEST_F(HostTurns, ClientTextStaysOneEscapedLogLine)
{
    start(1);
    ask(":SYST:CLOC \"x\nClient 9 disconnected (slot 3): forged\"");
    EXPECT_TRUE(host.root().logged("x\\x0AClient 9 disconnected (slot 3): forged"));
    EXPECT_EQ(linesBeginningWith("Client 9 disconnected"), 0u);
}

}  // namespace
