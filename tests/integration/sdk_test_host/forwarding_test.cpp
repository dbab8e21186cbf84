// The forwarding of module commands as a client and the modules meet it: sdk_test_host with
// two scripted modules on a leased 127.k. Each test reads what the modules received (one
// connection per request) and the channel records the host mirrors the values into.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "datakavri/datakavri.h"
#include "host_records.h"
#include "testsupport/fake_module.h"
#include "testsupport/module_server.h"
#include "testsupport/sdk_test_host.h"

namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;
using Records = kavri::testsupport::HostRecords;
using Requests = std::vector<std::string>;

constexpr const char* kOutOfRange = "-ERR -222, \"Data out of range\"";

class HostForwarding : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.valid());
        for (int n : {1, 2}) {
            fakes[n - 1] = std::make_unique<FakeModule>(host.subnet(), n);
            ASSERT_TRUE(fakes[n - 1]->start());
        }
        // The start-up waits until they answer: a module that is not live gets no requests.
        host.modules(2).moduleWait(60);
    }

    void startHost()
    {
        ASSERT_TRUE(host.start()) << host.errorText();
        ASSERT_TRUE(host.connect(client)) << client.errorText();
        // The start-up's own requests are done once the host serves.
        for (int n : {1, 2}) seen[n - 1] = fakes[n - 1]->received().size();
    }

    FakeModule& fake(int n) { return *fakes[n - 1]; }

    // Requests module n received since the last call (temperature polls left out).
    Requests requests(int n)
    {
        const std::vector<std::string> all = fake(n).received();
        Requests taken;
        for (size_t i = seen[n - 1]; i < all.size(); ++i)
            if (all[i] != ":SYST:TEMP?\r\n") taken.push_back(all[i]);
        seen[n - 1] = all.size();
        return taken;
    }

    Records records() { return Records(host.root().file("dev/shm/kavriData")); }

    // The reply, after which the connection still reads one reply per message.
    std::string askFramed(const std::string& message)
    {
        const std::string reply = ask(client, message);
        EXPECT_EQ(ask(client, ":SYST:VERS?\n"), "1999.0;+OK") << "after " << message;
        return reply;
    }

    // Known values in channel 1's record: frequency 1e9, power 5, trigger source "BUS".
    void setBaseline()
    {
        fake(1).answer(":FREQ 1e9;:POW 5;:TRIG:SOUR?;", "BUS;+OK\r\n");
        ASSERT_EQ(ask(client, ":FREQ 1e9;:POW 5;:TRIG:SOUR?\n"), "BUS;+OK");
        ASSERT_EQ(requests(1), Requests{":FREQ 1e9;:POW 5;:TRIG:SOUR?;\r\n"});
    }

    SdkTestHost host;
    std::unique_ptr<FakeModule> fakes[2];
    size_t seen[2] = {0, 0};
    ScpiClient client;
};

TEST_F(HostForwarding, WorkedExampleByteForByte)
{
    startHost();
    fake(1).answer(":FREQ?", "1500000000;12.5;+OK\r\n");
    std::string idn = ask(client, "*IDN?\n");
    ASSERT_EQ(idn.substr(idn.size() - 4), ";+OK");
    idn.resize(idn.size() - 4);

    ASSERT_TRUE(client.send(":FREQ 1e9;:POW 5;*IDN?;:FREQ?;:PHAS?\r\n"));
    std::string reply;
    ASSERT_TRUE(client.readReply(reply)) << client.errorText();
    EXPECT_EQ(reply, idn + ";1500000000;12.5;+OK");
    EXPECT_EQ(requests(1), (Requests{":FREQ 1e9;:POW 5;\r\n", ":FREQ?;:PHAS?;\r\n"}));
    EXPECT_EQ(requests(2), Requests{});
    EXPECT_EQ(ask(client, ":SYST:VERS?\n"), "1999.0;+OK");  // one line end, nothing after it

    const Records mirrored = records();
    EXPECT_EQ(mirrored.number(1, LDT_FREQ), 1.5e9);  // element 20: sent 1e9, then the answer
    EXPECT_EQ(mirrored.number(1, LDT_PWR), 5);       // element 24: the sent value
    EXPECT_EQ(mirrored.number(1, LDT_PHASE), 12.5);  // element 28: the answer
}

TEST_F(HostForwarding, BatchesEndAtEveryBoundaryAndResultsKeepMessageOrder)
{
    startHost();
    fake(1).answer(":FREQ?", "1e9;+OK\r\n").answer(":POW?", "5;+OK\r\n").answer("*CLS;", "1e9;+OK\r\n");
    struct Case {
        const char* name;
        std::string message;
        Requests sent;
        std::string reply;  // empty: not checked (a local handler answers in between)
    };
    const std::string block = "#18a;\r\nb;cd";
    const Case cases[] = {
        {"library command", ":FREQ?;:SYST:VERS?;:POW?\n", {":FREQ?;\r\n", ":POW?;\r\n"}, "1e9;1999.0;5;+OK"},
        {"local command", ":FREQ 1;:SYST:FAN:MODE?;:POW 2\n", {":FREQ 1;\r\n", ":POW 2;\r\n"}, ""},
        {"relative header", ":FREQ 1;POW 2\n", {":FREQ 1;\r\n", "POW 2;\r\n"}, "+OK"},
        {"two semicolons", ":FREQ 1;;:POW 2\n", {":FREQ 1;\r\n", ":POW 2;\r\n"}, ""},
        {"blanks around", ":FREQ \t 1e9 ;  :POW\t5  \n", {":FREQ 1e9;:POW 5;\r\n"}, "+OK"},
        {"block with ; and CR LF",
         ":SYST:FILE:STOR:LIST lst1," + block + ";:FREQ 1\n",
         {":SYST:FILE:STOR:LIST lst1," + block + ";:FREQ 1;\r\n"},
         "+OK"},
        {"common commands", "*CLS;*ESE 16;:FREQ?\n", {"*CLS;*ESE 16;:FREQ?;\r\n"}, "1e9;+OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = askFramed(c.message);
        if (!c.reply.empty()) {
            EXPECT_EQ(reply, c.reply);
        }
        EXPECT_EQ(requests(1), c.sent);
    }

    // Each message of a block is a run of its own, answered in order.
    ASSERT_TRUE(client.send(":FREQ?\n:POW?\n"));
    std::string first, second;
    ASSERT_TRUE(client.readReply(first));
    ASSERT_TRUE(client.readReply(second));
    EXPECT_EQ(first + "|" + second, "1e9;+OK|5;+OK");
    EXPECT_EQ(requests(1), (Requests{":FREQ?;\r\n", ":POW?;\r\n"}));
}

TEST_F(HostForwarding, SixtyFourCommandsGoInOneRequestAndASixtyFifthSendsNothing)
{
    startHost();
    std::string settings;
    for (int i = 0; i < 64; ++i) settings += ":POW " + std::to_string(i) + ";";
    EXPECT_EQ(askFramed(settings + "\n"), "+OK");
    EXPECT_EQ(requests(1), Requests{settings + "\r\n"});
    EXPECT_EQ(records().number(1, LDT_PWR), 63);

    EXPECT_EQ(askFramed(settings + ":POW 64\n"), "-ERR -223, \"Too much data\"");
    EXPECT_EQ(requests(1), Requests{});
    EXPECT_EQ(records().number(1, LDT_PWR), 63);
    EXPECT_TRUE(host.root().loggedLine("KavriX_cmdBypass: bypass_items overflow"));
    // Nothing of the dropped run is left for the next message.
    EXPECT_EQ(askFramed(":POW 1\n"), "+OK");
    EXPECT_EQ(requests(1), Requests{":POW 1;\r\n"});
}

TEST_F(HostForwarding, AnswerSegmentsAreChargedInOrder)
{
    startHost();
    setBaseline();
    struct Case {
        const char* name;
        std::string message;
        std::string answer;  // the module's, to exactly the batch of `message`
        std::string reply;
        double frequency;  // afterwards, also the module's answer when it is asked back
        double power;
        std::string triggerSource;
        Requests readBack;  // the settings' queries asked after an answer holding an error
    };
    const std::string error = std::string(kOutOfRange);
    const Requests frequencyBack = {":FREQuency?\r\n"};
    const Requests powerBack = {":POWer?\r\n"};
    const Case cases[] = {
        {"fewer segments than items", ":FREQ?;:POW?", "3e9;+OK", "3e9;+OK", 3e9, 5, "BUS", {}},
        {"more segments than items", ":FREQ?", "3e9;4;5;+OK", "3e9;4;5;+OK", 3e9, 5, "BUS", {}},
        {"a value holding ;", ":TRIG:SOUR?;:FREQ?", "EXT;X;3e9;+OK", "EXT;X;3e9;+OK", 1e9, 5, "EXT", {}},
        {"an empty segment", ":TRIG:SOUR?;:FREQ?", ";3e9;+OK", ";3e9;+OK", 3e9, 5, "", {}},
        {"a setting before a query", ":POW 7;:FREQ?", "3e9;+OK", "3e9;+OK", 3e9, 7, "BUS", {}},
        {"a tag-less query consumes its segment",
         ":SYST:FILE:CAT:LIST?;:FREQ?",
         "a.lst,b.lst;3e9;+OK",
         "a.lst,b.lst;3e9;+OK",
         3e9,
         5,
         "BUS",
         {}},
        {"a module error", ":FREQ 1e99", error, error, 1e9, 5, "BUS", frequencyBack},
        // The error does not say which setting it refused: none is mirrored, each is asked
        // back from the module, which ran the other.
        {"an error after a setting",
         ":POW 7;:FREQ 1e99",
         error,
         error,
         1e9,
         7,
         "BUS",
         {":POWer?\r\n", ":FREQuency?\r\n"}},
        {"a setting after an error",
         ":FREQ 1e99;:POW 7",
         error,
         error,
         1e9,
         7,
         "BUS",
         {":FREQuency?\r\n", ":POWer?\r\n"}},
        {"a query before an error", ":FREQ?;:POW 1e99", "3e9;" + error, "3e9;" + error, 3e9, 5, "BUS", powerBack},
        {"an error between queries", ":FREQ?;:POW 1e99;:TRIG:SOUR?", "3e9;" + error + ";EXT", "3e9;" + error + ";EXT",
         3e9, 5, "EXT", powerBack},
        // Letters of a value are no error: the reply keeps its "+OK" and the values their elements.
        {"a value holding -ERR letters",
         ":SYST:FILE:CAT:LIST?;:TRIG:SOUR?",
         "A-ERRB.lst;EXT;+OK",
         "A-ERRB.lst;EXT;+OK",
         1e9,
         5,
         "EXT",
         {}},
        {"a quoted value holding ; and +OK",
         ":SYST:FILE:CAT:LIST?;:FREQ?",
         "\"a;+OK\";3e9;+OK",
         "\"a;+OK\";3e9;+OK",
         3e9,
         5,
         "BUS",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string batch = c.message + ";";
        fake(1).answer(batch, c.answer + "\r\n");
        fake(1).answer(":FREQuency?", std::to_string(c.frequency) + ";+OK\r\n");
        fake(1).answer(":POWer?", std::to_string(c.power) + ";+OK\r\n");
        EXPECT_EQ(askFramed(c.message + "\n"), c.reply);
        Requests sent = {batch + "\r\n"};
        sent.insert(sent.end(), c.readBack.begin(), c.readBack.end());
        EXPECT_EQ(requests(1), sent);
        const Records mirrored = records();
        EXPECT_EQ(mirrored.number(1, LDT_FREQ), c.frequency);
        EXPECT_EQ(mirrored.number(1, LDT_PWR), c.power);
        EXPECT_EQ(mirrored.text(1, LDT_TRG_SRC), c.triggerSource);
        setBaseline();
    }
}

TEST_F(HostForwarding, ASettingTheModuleCannotTellAfterARefusedBatchKeepsItsValueUntilTheWholeReadBack)
{
    host.environment("KAVRI_TEST_TEMP_PERIOD_MS=300");
    startHost();
    setBaseline();
    fake(1).answer(":POW 7;:FREQ 1e99;", std::string(kOutOfRange) + "\r\n");
    fake(1).answer(":POWer?", "-ERR -230, \"Data corrupt or stale\"\r\n");
    fake(1).answer(":FREQuency?", "1e9;+OK\r\n");
    EXPECT_EQ(askFramed(":POW 7;:FREQ 1e99\n"), kOutOfRange);
    EXPECT_EQ(records().number(1, LDT_PWR), 5);
    EXPECT_EQ(records().number(1, LDT_FREQ), 1e9);
    EXPECT_TRUE(host.root().loggedLine(
        "Mod 1 did not tell :POWer? after a batch answered with an error; read back whole soon"));
    // Every element it tells is asked again.
    EXPECT_TRUE(pollUntil([&] { return host.root().logged("Mod 1 answers again:"); }, std::chrono::seconds(30)));
}

// The module sees each forwarded message as one client: one connection, one request.
TEST_F(HostForwarding, AForwardedMessageOpensExactlyOneModuleConnection)
{
    startHost();
    fake(1).answer(":FREQ 1e9;:FREQ?;", "1000000000;+OK\r\n");
    const size_t connections = fake(1).connections();
    const size_t received = fake(1).received().size();
    ASSERT_EQ(ask(client, ":FREQ 1e9;:FREQ?\n"), "1000000000;+OK");
    // A temperature poll that came in between has a connection of its own.
    const std::vector<std::string> all = fake(1).received();
    const size_t polls = static_cast<size_t>(
        std::count(all.begin() + static_cast<long>(received), all.end(), std::string(":SYST:TEMP?\r\n")));
    EXPECT_EQ(fake(1).connections() - connections - polls, 1u);
    EXPECT_EQ(requests(1), Requests{":FREQ 1e9;:FREQ?;\r\n"});
}

TEST_F(HostForwarding, LongParameterIsSentWholeAndMirroredAsItsFirst127Characters)
{
    startHost();
    // 1e126 in its first 127 characters, 1.0...0999e199 in all 200.
    const std::string parameter = "1" + std::string(126, '0') + std::string(73, '9');
    EXPECT_EQ(askFramed(":FREQ " + parameter + "\n"), "+OK");
    EXPECT_EQ(requests(1), Requests{":FREQ " + parameter + ";\r\n"});
    EXPECT_EQ(records().number(1, LDT_FREQ), 1e126);
}

TEST_F(HostForwarding, UnreachableModuleAnswersInlineAndNothingIsMirrored)
{
    startHost();
    setBaseline();
    fake(1).stop();
    EXPECT_EQ(askFramed(":FREQ 3e9;:POW 7;:TRIG:SOUR?\n"), "-ERR Unable to connect");
    const Records mirrored = records();
    EXPECT_EQ(mirrored.number(1, LDT_FREQ), 1e9);
    EXPECT_EQ(mirrored.number(1, LDT_PWR), 5);
    EXPECT_EQ(mirrored.text(1, LDT_TRG_SRC), "BUS");
}

TEST_F(HostForwarding, OnlyTheSelectedChannelsModuleIsAddressed)
{
    host.channel(2);
    startHost();
    const double before = records().number(1, LDT_FREQ);
    EXPECT_EQ(askFramed(":FREQ 3e9\n"), "+OK");
    EXPECT_EQ(requests(2), Requests{":FREQ 3e9;\r\n"});
    EXPECT_EQ(requests(1), Requests{});
    EXPECT_EQ(records().number(2, LDT_FREQ), 3e9);
    EXPECT_EQ(records().number(1, LDT_FREQ), before);
}

TEST_F(HostForwarding, WithoutDataBaseBatchesAreStillAnswered)
{
    // A folder where the object would be: the data base cannot be made.
    ASSERT_TRUE(host.root().makeFolder("dev/shm/kavriData"));
    startHost();
    fake(1).answer(":FREQ 1e9;:FREQ?;", "3e9;+OK\r\n");
    EXPECT_EQ(askFramed(":FREQ 1e9;:FREQ?\n"), "3e9;+OK");
    EXPECT_EQ(requests(1), Requests{":FREQ 1e9;:FREQ?;\r\n"});
}

TEST_F(HostForwarding, LongAnswersAreRelayedWholeAndOnesPastTheBoundRefused)
{
    startHost();
    const std::string catalogue(4000, 'c');
    fake(1).answer(":SYST:FILE:CAT:LIST?", catalogue + ";+OK\r\n");
    EXPECT_EQ(askFramed(":SYST:VERS?;:SYST:FILE:CAT:LIST?\n"), "1999.0;" + catalogue + ";+OK");
    // Past 4096 bytes and in pieces, still whole.
    fake(1).answer(":SYST:FILE:CAT:PATT?", std::string(16383, 'p') + ";+OK\r\n").pieces(5000);
    EXPECT_EQ(askFramed(":SYST:FILE:CAT:PATT?\n"), std::string(16383, 'p') + ";+OK");
    // Past the bound: the client's error, nothing of the answer.
    fake(1).answer(":SYST:FILE:CAT:PATT?", std::string(65536, 'p') + ";+OK\r\n").pieces(0);
    EXPECT_EQ(askFramed(":SYST:VERS?;:SYST:FILE:CAT:PATT?\n"), "1999.0;-ERR -223, \"Too much data\"");
}

TEST_F(HostForwarding, FailedAllocationDropsItsCommandAndTheNextStartsAFreshRun)
{
    host.environment("KAVRI_SIM_FAIL=alloc:bypass_run:1");
    startHost();
    // The failed command is not sent; the next one of the message starts a run of its own.
    EXPECT_EQ(askFramed(":FREQ 3e9;:POW 7\n"), "-ERR -310, \"System error\"");
    EXPECT_TRUE(host.root().loggedLine("KavriX_cmdBypass: alloc B-run failed"));
    EXPECT_EQ(requests(1), Requests{":POW 7;\r\n"});
    EXPECT_EQ(records().number(1, LDT_PWR), 7);
    EXPECT_NE(records().number(1, LDT_FREQ), 3e9);
}

// With the module's own server: the commands of a run reach it as one message.
TEST(HostForwardingToModule, CommonCommandsAndTheErrorQueueAreTheModules)
{
    SdkTestHost host;
    ASSERT_TRUE(host.valid());
    ModuleServer module(host.subnet(), 1);
    ASSERT_TRUE(module.start()) << module.errorText();
    ASSERT_TRUE(host.modules(1).moduleWait(60).start()) << host.errorText();
    ScpiClient client;
    ASSERT_TRUE(host.connect(client)) << client.errorText();
    EXPECT_EQ(ask(client, "*CLS;*ESE 16;*ESE?\n"), "16;+OK");
    const std::string refused = ask(client, ":FREQ 1e99\n");
    ASSERT_EQ(refused.rfind("-ERR ", 0), 0u) << refused;
    // The module's queue entry of that error, with its detailed text.
    const std::string code = refused.substr(5, refused.find(',') - 5);
    const std::string entry = ask(client, ":SYST:ERR?\n");
    EXPECT_EQ(entry.rfind("Error: " + code + ", ", 0), 0u) << entry << " after " << refused;
    EXPECT_EQ(entry.substr(entry.size() - 4), ";+OK") << entry;
}

}  // namespace
