// The module link against scripted modules (FakeModule) on a leased 127.k: the request
// client's answers, the readiness wait, the module self-test over simulated links, the
// temperature poll and the module data query. Each test has an instance of its own; the
// connect and receive waits and the poll period are shortened.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "BITManager.h"
#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/ModuleReplyReader.h"
#include "instrument_sdk/ScpiFrontEnd.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "posix/unique_fd.h"
#include "support/settings_store.h"
#include "testsupport/child_process.h"
#include "testsupport/fake_module.h"
#include "testsupport/net_lease.h"
#include "testsupport/scoped_env.h"
#include "testsupport/sim_net_links.h"
#include "testsupport/temp_root.h"

namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;
using Behaviour = FakeModule::Behaviour;

// The host's tests as its devices register them, once per process.
BITManager& bitManager()
{
    // The lambda runs only on the first call, so the singleton's tests are registered once per
    // process however many tests run; MODULES_TEST is registered in both the PBIT and the CBIT
    // tables, which the tests read separately.
    static BITManager* manager = [] {
        BITManager* m = BITManager::getInstance(CBIT_PERIOD);
        m->registerTest(PBIT, Test_t{EEPROM_TEST, {}, nullptr, false});
        m->registerTest(PBIT, Test_t{MODULES_TEST, {}, nullptr, false});
        m->registerTest(CBIT, Test_t{FAN_TEST, {}, nullptr, false});
        m->registerTest(CBIT, Test_t{TEMP_TEST, {}, nullptr, false});
        m->registerTest(CBIT, Test_t{MODULES_TEST, {}, nullptr, false});
        return m;
    }();
    return *manager;
}

// The defaults of -1 tell "no test of that name" apart from any result a table reports.
struct BitResult {
    int status = -1;
    int errorCode = -1;
    bool operator==(const BitResult& other) const { return status == other.status && errorCode == other.errorCode; }
};

std::ostream& operator<<(std::ostream& out, const BitResult& result)
{
    return out << "{status " << result.status << ", code 0x" << std::hex << result.errorCode << std::dec << "}";
}

// Scans the table of the given type and returns the first entry whose name matches by strcmp; if
// nothing matches or no read succeeds, the -1 defaults come back.
BitResult bitResult(eBitType type, const char* name)
{
    BITManager& manager = bitManager();
    for (int i = 0; i < manager.getTestsNumber(type); ++i) {
        bitReport_t report;
        if (manager.getTestResult(type, i, report) && std::strcmp(report.testName, name) == 0)
            return {report.result, report.errorCode};
    }
    return {};
}

// One call to the element writer, compared field by field through std::tie so that whole vectors
// of writes can be compared and printed.
struct ElementWrite {
    int channel;
    KavriElement tag;
    std::string text;
    bool operator==(const ElementWrite& o) const
    {
        return std::tie(channel, tag, text) == std::tie(o.channel, o.tag, o.text);
    }
};

std::ostream& operator<<(std::ostream& out, const ElementWrite& w)
{
    return out << "{ch " << w.channel << ", tag " << w.tag << ", \"" << w.text << "\"}";
}

class ModuleLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.valid());
        ASSERT_NE(subnet, nullptr);
        subnetVariable.emplace("KAVRI_MODULE_SUBNET", subnet->prefix());
        // The BIT manager outlives each test, so results a previous test left are reset to not
        // performed before a new instance runs.
        for (auto tests : {std::pair{PBIT, MODULES_TEST}, {CBIT, MODULES_TEST}, {CBIT, TEMP_TEST}})
            bitManager().setTestResult(tests.first, tests.second, BIT_NOT_PERFORMED, 0);
        newInstance();
    }

    // A new instance whose element writes are kept; after processSettingsRecord() it has a
    // parser, and so the lease of client messages.
    void newInstance()
    {
        // Writes are appended under writesMutex because the temperature thread can call the writer
        // while the test reads writes through elementWrites().
        kavrix = std::make_unique<Scpi_Kavrix>();
        kavrix->setElementWriter([this](int channel, KavriElement tag, const std::string& text) {
            const std::lock_guard<std::mutex> lock(writesMutex);
            writes.push_back({channel, tag, text});
        });
    }

    FakeModule& module(int n)
    {
        // Modules are created lazily and in order, so module(3) also creates unstarted modules 1
        // and 2; each holds its own number, and the unique_ptr keeps the returned reference valid
        // as the vector grows.
        while (modules.size() < static_cast<size_t>(n))
            modules.push_back(std::make_unique<FakeModule>(*subnet, static_cast<int>(modules.size()) + 1));
        return *modules[n - 1];
    }

    std::string request(int n, const std::string& message)
    {
        // Goes through the static SendSCPIKavriX with the address and port the instance gives
        // module n, so the live flag is neither consulted nor changed.
        return Scpi_Kavrix::SendSCPIKavriX(message.data(), static_cast<int>(message.size()), kavrix->moduleAddress(n),
                                           static_cast<int>(kavrix->modulePort(n)));
    }

    // A USB network link of the simulated board on module n's /24 (or any address).
    void link(const std::string& ifname, const std::string& ipv4)
    {
        ASSERT_TRUE(writeSimNetLink(root, {ifname, "1-1." + ifname + ":1.0", "rndis_host", ipv4}));
    }
    // Module n's link is usb(n-1) with third address byte 6 + n: module 1 gets usb0 at prefix.7.2,
    // module 2 usb1 at prefix.8.2.
    void linkOfModule(int n) { link("usb" + std::to_string(n - 1), subnet->address(6 + n, 2)); }

    // Syslog lines that hold `text`.
    size_t linesHolding(const std::string& text) const
    {
        // Counts lines, not occurrences, so a line that holds the text twice counts once.
        std::istringstream log(root.syslogText());
        size_t count = 0;
        for (std::string line; std::getline(log, line);) count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    std::vector<ElementWrite> elementWrites()
    {
        const std::lock_guard<std::mutex> lock(writesMutex);
        return writes;
    }

    // Read once per process: every test gives the same.
    ScopedEnv connectWait{"KAVRI_TEST_MODULE_CONNECT_MS", "500"};
    ScopedEnv receiveWait{"KAVRI_TEST_MODULE_RECEIVE_MS", "3000"};
    ScopedEnv pollPeriod{"KAVRI_TEST_TEMP_PERIOD_MS", "50"};
    TempRoot root;
    std::unique_ptr<SubnetLease> subnet = SubnetLease::acquire();
    std::optional<ScopedEnv> subnetVariable;
    std::vector<std::unique_ptr<FakeModule>> modules;  // stopped after the instance is gone
    std::unique_ptr<Scpi_Kavrix> kavrix;
    std::mutex writesMutex;
    std::vector<ElementWrite> writes;
};

// ---- Request client ----

TEST_F(ModuleLink, RequestAnswersEachWayAModuleCanFail)
{
    // 19998 bytes plus CR LF make the 20000 bytes the case names.
    const std::string big(19998, 'x');  // a long catalogue comes whole
    const std::string tooLong(OrvakElec::Kavri::ModuleReplyReader::kMaxReply + 10, 'y');
    // A definite-length block: '#', one length digit, then 8 bytes "ab\r\ncdef", so the reader
    // must not end the reply at the CR LF inside the block.
    const std::string block = "#18ab\r\ncdef;+OK\r\n";  // its CR LF belongs to the block
    // The length 11 keeps the NUL; building from the literal alone would stop at "ab".
    const std::string withNul = std::string("ab\0cd;+OK\r\n", 11);
    const struct {
        const char* name;
        std::function<bool(FakeModule&)> prepare;
        std::string expected;
    } cases[] = {
        {"nothing listens", [](FakeModule&) { return true; }, "-ERR Unable to connect"},
        {"full backlog", [](FakeModule& m) { return m.fillBacklog(); }, "-ERR Connection timeout"},
        {"silent", [](FakeModule& m) { return m.behaviour(Behaviour::Silent).start(); }, "-ERR Receive timeout"},
        {"closes without a word", [](FakeModule& m) { return m.behaviour(Behaviour::CloseWithoutAnswer).start(); },
         "-ERR Empty reply"},
        {"answers late", [](FakeModule& m) { return m.delay(5s).start(); }, "-ERR Receive timeout"},
        {"20000 bytes", [&](FakeModule& m) { return m.answer("*IDN?", big + "\r\n").start(); }, big + "\r\n"},
        {"20000 bytes in pieces", [&](FakeModule& m) { return m.answer("*IDN?", big + "\r\n").pieces(7000).start(); },
         big + "\r\n"},
        {"past the bound", [&](FakeModule& m) { return m.answer("*IDN?", tooLong + "\r\n").start(); },
         "-ERR -223, \"Too much data\""},
        {"closed before its line end",
         [](FakeModule& m) { return m.answer("*IDN?", "45.5;+O").behaviour(Behaviour::CloseAfterAnswer).start(); },
         "-ERR Error while receiving server's msg"},
        {"no line end in time", [](FakeModule& m) { return m.answer("*IDN?", "45.5;+O").start(); },
         "-ERR Error while receiving server's msg"},
        {"in pieces", [](FakeModule& m) { return m.answer("*IDN?", "70.5;+OK\r\n").pieces(3).start(); },
         "70.5;+OK\r\n"},
        {"block holding CR LF, in pieces", [&](FakeModule& m) { return m.answer("*IDN?", block).pieces(4).start(); },
         block},
        {"NUL in the reply", [&](FakeModule& m) { return m.answer("*IDN?", withNul).start(); }, withNul},
    };
    // Each case gets a fresh module on module 1's address; "nothing listens" never starts it, so
    // the connect is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeModule fake(*subnet, 1);
        ASSERT_TRUE(c.prepare(fake));
        EXPECT_EQ(request(1, "*IDN?\r\n"), c.expected);
    }
}

TEST_F(ModuleLink, EveryByteOfALargeMessageIsSent)
{
    FakeModule& fake = module(1);
    ASSERT_TRUE(fake.start());
    // About 3 MiB of 0xA5 bytes after the header, then CR LF; the module must receive it as one
    // message, byte for byte.
    std::string message = ":SYST:UPD:SOFT #8" + std::to_string(3 * 1024 * 1024);
    message.resize(message.size() + 3 * 1024 * 1024, '\xA5');
    message += "\r\n";
    EXPECT_EQ(request(1, message), "+OK\r\n");
    ASSERT_EQ(fake.received().size(), 1u);
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing both multi-megabyte
    // strings.
    EXPECT_TRUE(fake.received()[0] == message);
}

TEST_F(ModuleLink, PeerThatNeverReadsFailsTheSend)
{
    FakeModule& fake = module(1);
    ASSERT_TRUE(fake.behaviour(Behaviour::NeverRead).start());
    // 64 MiB is more than the socket buffers hold, so with a peer that never reads the send cannot
    // complete and is reported as failed.
    const std::string message(64 * 1024 * 1024, 'u');
    EXPECT_EQ(request(1, message), "-ERR Unable to send message");
    EXPECT_TRUE(root.loggedLine("Unable to send message"));
}

TEST_F(ModuleLink, LoopbackGuardRefusesAProductAddressBeforeAnyPacket)
{
    const std::string message = "*TST?\r\n";
    // An address outside loopback is refused and logged before any connect; the loop shows that an
    // empty string, a short form, a name and a zero-padded octet are refused the same way.
    EXPECT_EQ(Scpi_Kavrix::SendSCPIKavriX(message.data(), 7, "192.168.7.1", 6001), "-ERR Unable to connect");
    EXPECT_TRUE(root.logged("Unable to connect to 192.168.7.1: "));
    for (const char* address : {"", "127.0.0", "localhost", "127.0.0.01"})
        EXPECT_EQ(Scpi_Kavrix::SendSCPIKavriX(message.data(), 7, address, 6001), "-ERR Unable to connect") << address;
}

TEST(ModuleReply, CheckFailsErrorsAndEmptyReplies)
{
    const std::pair<const char*, bool> cases[] = {
        {"+OK\r\n", true},
        {"45.0;+OK\r\n", true},
        {"", false},
        {"-ERR -113, \"Undefined header\"\r\n", false},
        {"1;-ERR -200, \"Execution error\"\r\n", false},
        {"-ERR Receive timeout", false},
    };
    // Only replies that end in +OK pass; an empty reply, an error, or a value followed by an error
    // fails.
    for (const auto& [reply, passes] : cases) EXPECT_EQ(Scpi_Kavrix::checkKavriReply(reply), passes) << reply;
}

TEST_F(ModuleLink, ForwardWritesTheSelectedModulesReplyToTheSocket)
{
    ASSERT_TRUE(module(2).answer(":OUTP?", "1;+OK\r\n").start());
    int pair[2];
    // The socketpair stands in for a client connection: the host end is given to the forwarder and
    // the reply is read from the other end without waiting, so it must already be written when the
    // call returns.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const kavri::UniqueFd host(pair[0]), client(pair[1]);
    kavrix->setSelectedChannel(2);
    const std::string message = ":OUTP?\r\n";
    kavrix->sendSCPICommandtoKavriX(message.data(), static_cast<int>(message.size()), host.get());
    char reply[64] = {};
    // Seven bytes: "1;+OK" plus CR LF, with the buffer zeroed so that EXPECT_STREQ finds a
    // terminator.
    EXPECT_EQ(::recv(client.get(), reply, sizeof reply, MSG_DONTWAIT), 7);
    EXPECT_STREQ(reply, "1;+OK\r\n");
    EXPECT_EQ(module(2).received(), std::vector<std::string>{message});
}

TEST_F(ModuleLink, FileSizeOrMinusOne)
{
    EXPECT_EQ(get_file_size(root.create("upgrades/module.tar.gz", std::string(1234, 'z')).c_str()), 1234);
    EXPECT_EQ(get_file_size(root.create("empty", "").c_str()), 0);
    EXPECT_EQ(get_file_size(root.file("missing").c_str()), -1);
    // A missing path and a null path both give -1, while an existing empty file gives 0.
    EXPECT_EQ(get_file_size(nullptr), -1);
}

// ---- Readiness wait ----

TEST_F(ModuleLink, ReadinessWaitMarksALateModuleLive)
{
    // The wait blocks, so it runs on its own thread while the test watches the log for refused
    // tries and only then starts the module.
    std::thread waiter([&] { kavrix->wait_for_channels_ready(1, 60); });
    // The first tries are refused; the module then starts.
    const bool refused = pollUntil([&] { return root.logged("checkKavriReply: -ERR Unable to connect"); }, 30s);
    const bool started = module(1).start();
    waiter.join();
    ASSERT_TRUE(refused);
    ASSERT_TRUE(started);
    EXPECT_TRUE(kavrix->isLive(1));
    // The readiness probe is "*TST?".
    EXPECT_EQ(module(1).received().back(), "*TST?\r\n");
}

TEST_F(ModuleLink, ReadinessWaitTakesAnErrorAnswerAsLiveAndKeepsAskingAModuleThatSaysNothing)
{
    ASSERT_TRUE(module(1).answer("*TST?", "-ERR -200, \"Execution error\"\r\n").start());
    ASSERT_TRUE(module(2).behaviour(Behaviour::CloseWithoutAnswer).start());
    // An error answer still counts as live and is asked once; a module that closes without
    // answering stays not live and is asked at least twice.
    kavrix->wait_for_channels_ready(2, 1);
    EXPECT_TRUE(kavrix->isLive(1));
    EXPECT_EQ(module(1).connections(), 1u);
    EXPECT_TRUE(root.loggedLine("Module 1 answers its self-test with an error: -ERR -200, \"Execution error\""));
    EXPECT_FALSE(kavrix->isLive(2));
    EXPECT_GE(module(2).connections(), 2u);
}

TEST_F(ModuleLink, ReadinessWaitForNoModuleOrFiveAsksNobody)
{
    ASSERT_TRUE(module(1).start());
    // Zero channels and five channels both leave the started module 1 uncontacted and not live.
    kavrix->wait_for_channels_ready(0, 5);
    kavrix->wait_for_channels_ready(5, 5);
    EXPECT_EQ(module(1).connections(), 0u);
    EXPECT_FALSE(kavrix->isLive(1));
}

// ---- Module self-test ----

TEST_F(ModuleLink, SelfTestCodesEachModuleThatIsNotLive)
{
    struct Case {
        const char* name;
        int modules;
        std::vector<int> live;
        std::vector<std::string> links;  // third byte of each link's address
        BitResult expected;
    };
    // Each failing module gets a code of its own: 12 with its link up, 13 with no link, 10 with
    // only another module's link. Module n's code sits in nibble n-1, so module 3 with 13 gives 13
    // << 8 = 0xD00. A link beyond the modules fails the test with code 0.
    const Case cases[] = {
        {"two live, two links", 2, {1, 2}, {"7", "8"}, {BIT_PASS, 0}},
        {"two live, three links", 2, {1, 2}, {"7", "8", "9"}, {BIT_FAIL, 0}},
        {"silent, its link up", 1, {}, {"7"}, {BIT_FAIL, 12}},
        {"silent, no link", 1, {}, {}, {BIT_FAIL, 13}},
        {"silent, another module's link only", 1, {}, {"8"}, {BIT_FAIL, 10}},
        {"module 3 silent without link", 4, {1, 2, 4}, {"7", "8", "10"}, {BIT_FAIL, 0xD00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot caseRoot;  // a sysfs of its own
        modules.clear();
        kavrix = std::make_unique<Scpi_Kavrix>();
        for (size_t i = 0; i < c.links.size(); ++i)
            ASSERT_TRUE(writeSimNetLink(caseRoot, {"usb" + std::to_string(i), "1-1." + std::to_string(i) + ":1.0",
                                                   "rndis_host", subnet->prefix() + "." + c.links[i] + ".2"}));
        for (int n : c.live) ASSERT_TRUE(module(n).start());
        kavrix->getTempKavriXForAlltheChannel(c.modules);  // sets the live flags
        // A module is live exactly when it was contacted, so the live set equals the started set
        // before the self-test runs.
        for (int n = 1; n <= c.modules; ++n) ASSERT_EQ(kavrix->isLive(n), module(n).connections() > 0) << n;
        kavrix->modules_bit(c.modules, PBIT);
        EXPECT_EQ(bitResult(PBIT, MODULES_TEST), c.expected);
    }
}

TEST_F(ModuleLink, SelfTestOfAnotherTableOrNoneReportsThere)
{
    // A CBIT run with no module and no link writes 13 to the CBIT table only. BIT_TYPE_COUNT and
    // -1 name no table, so the PBIT result stays not performed.
    kavrix->modules_bit(1, CBIT);
    EXPECT_EQ(bitResult(CBIT, MODULES_TEST), (BitResult{BIT_FAIL, 13}));
    EXPECT_EQ(bitResult(PBIT, MODULES_TEST), (BitResult{BIT_NOT_PERFORMED, 0}));
    kavrix->modules_bit(1, BIT_TYPE_COUNT);
    kavrix->modules_bit(1, -1);
    EXPECT_EQ(bitResult(PBIT, MODULES_TEST), (BitResult{BIT_NOT_PERFORMED, 0}));
}

// ---- Client requests and the live flag ----

TEST_F(ModuleLink, SilentModuleStallsOneRequestAndIsAskedAgainOnlyByThePoll)
{
    FakeModule& fake = module(1);
    ASSERT_TRUE(fake.start());
    kavrix->wait_for_channels_ready(1, 10);
    ASSERT_TRUE(kavrix->isLive(1));
    fake.behaviour(Behaviour::Silent);
    const size_t before = fake.connections();

    // The first request waits for its bound and finds the module gone.
    EXPECT_EQ(kavrix->askModule(1, ":FREQ?\r\n").shown(), "-ERR Receive timeout");
    EXPECT_FALSE(kavrix->isLive(1));
    EXPECT_EQ(fake.connections(), before + 1);
    // The next fails at once without contacting it.
    const OrvakElec::Kavri::ModuleReply refused = kavrix->askModule(1, ":FREQ?\r\n");
    EXPECT_EQ(refused.failure(), OrvakElec::Kavri::LinkFailure::NotLive);
    EXPECT_EQ(refused.shown(), "-ERR Module not answering");
    EXPECT_FALSE(kavrix->checkKavriReply(refused));
    EXPECT_EQ(fake.connections(), before + 1);
    // Losing the live flag writes the module's State as OFF once.
    EXPECT_EQ(elementWrites(), (std::vector<ElementWrite>{{1, LDT_CHAN_STAT, "OFF"}}));

    // The poll still asks it; once it answers, requests go through again.
    fake.behaviour(Behaviour::Answer);
    // The poll asks modules that are not live, and an answer sets the flag again.
    kavrix->getTempKavriXForAlltheChannel(1);
    EXPECT_TRUE(kavrix->isLive(1));
    EXPECT_EQ(kavrix->askModule(1, ":FREQ?\r\n").shown(), "+OK");
    EXPECT_EQ(fake.received().back(), ":FREQ?\r\n");
}

TEST_F(ModuleLink, OnlyAFailureThatShowsTheModuleGoneEndsItsLiveFlag)
{
    // kMaxReply bytes plus CR LF is already past the bound, so this reply gives -223.
    const std::string tooLong(OrvakElec::Kavri::ModuleReplyReader::kMaxReply, 'z');
    const std::string small = ":FREQ 1e9\r\n";
    const std::string huge(64 * 1024 * 1024, 'u');  // more than the socket buffers take
    const struct {
        const char* name;
        std::function<bool(FakeModule&)> prepare;
        const std::string& message;
        const char* shown;
        bool live;
    } cases[] = {
        {"nothing listens", [](FakeModule&) { return true; }, small, "-ERR Unable to connect", false},
        {"full backlog", [](FakeModule& m) { return m.fillBacklog(); }, small, "-ERR Connection timeout", false},
        {"silent", [](FakeModule& m) { return m.behaviour(Behaviour::Silent).start(); }, small, "-ERR Receive timeout",
         false},
        {"never reads", [](FakeModule& m) { return m.behaviour(Behaviour::NeverRead).start(); }, huge,
         "-ERR Unable to send message", false},
        {"cut by its close",
         [](FakeModule& m) { return m.answer(":FREQ", "1e9;+O").behaviour(Behaviour::CloseAfterAnswer).start(); },
         small, "-ERR Error while receiving server's msg", false},
        {"part of a reply, then nothing", [](FakeModule& m) { return m.answer(":FREQ", "1e9;+O").start(); }, small,
         "-ERR Error while receiving server's msg", false},
        {"its own error",
         [](FakeModule& m) { return m.answer(":FREQ", "-ERR -222, \"Data out of range\"\r\n").start(); }, small,
         "-ERR -222, \"Data out of range\"", true},
        {"past the bound", [&](FakeModule& m) { return m.answer(":FREQ", tooLong + "\r\n").start(); }, small,
         "-ERR -223, \"Too much data\"", true},
        {"closes without a word", [](FakeModule& m) { return m.behaviour(Behaviour::CloseWithoutAnswer).start(); },
         small, "-ERR Empty reply", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeModule fake(*subnet, 1);
        ASSERT_TRUE(c.prepare(fake));
        // Each case starts from live, so the flag afterwards shows only what that one failure did
        // to it.
        kavrix->setLive(1, true);
        const OrvakElec::Kavri::ModuleReply reply = kavrix->askModule(1, c.message);
        EXPECT_FALSE(kavrix->checkKavriReply(reply));
        EXPECT_EQ(reply.shown(), c.shown);
        EXPECT_EQ(kavrix->isLive(1), c.live);
        // One stall per outage: the next request fails at once, without contacting it.
        const size_t contacted = fake.connections();
        const OrvakElec::Kavri::ModuleReply next = kavrix->askModule(1, small);
        // A failure that shows the module gone clears the flag, and the next request is refused
        // without a connection. Other failures leave it live, and the next request is sent.
        if (!c.live) {
            EXPECT_EQ(next.shown(), "-ERR Module not answering");
            EXPECT_EQ(fake.connections(), contacted);
        } else {
            EXPECT_NE(next.failure(), OrvakElec::Kavri::LinkFailure::NotLive);
        }
    }
}

TEST(LinkFailureLiveness, EachFailureKindShowsTheModuleAnsweringGoneOrNothing)
{
    using OrvakElec::Kavri::LinkFailure;
    using OrvakElec::Kavri::ModuleLiveness;
    const std::pair<LinkFailure, ModuleLiveness> cases[] = {
        {LinkFailure::None, ModuleLiveness::Answering},
        {LinkFailure::ReplyTooLong, ModuleLiveness::Answering},
        {LinkFailure::Connect, ModuleLiveness::Gone},
        {LinkFailure::ConnectTimeout, ModuleLiveness::Gone},
        {LinkFailure::Send, ModuleLiveness::Gone},
        {LinkFailure::ReceiveTimeout, ModuleLiveness::Gone},
        {LinkFailure::Receive, ModuleLiveness::Gone},
        {LinkFailure::EmptyReply, ModuleLiveness::Unknown},
        {LinkFailure::NotLive, ModuleLiveness::Unknown},
        {LinkFailure::CreateSocket, ModuleLiveness::Unknown},
        {LinkFailure::TaskNotStarted, ModuleLiveness::Unknown},
    };
    for (const auto& [failure, shown] : cases) {
        SCOPED_TRACE(OrvakElec::Kavri::linkFailureText(failure));
        // failureShowsModuleGone is true exactly for the rows whose liveness is Gone; EmptyReply,
        // NotLive, CreateSocket and TaskNotStarted say nothing either way.
        EXPECT_EQ(OrvakElec::Kavri::livenessShownBy(failure), shown);
        EXPECT_EQ(OrvakElec::Kavri::failureShowsModuleGone(failure), shown == ModuleLiveness::Gone);
    }
}

// ---- Temperature poll ----

TEST_F(ModuleLink, PollFlagsModulesAtOrAboveTheLimitAndKeepsTheMaximum)
{
    // The maximum is 0.0 before any poll.
    EXPECT_EQ(kavrix->getTempMaxKavrix(), 0.0);
    // Module 1's reply lacks +OK and module 4's has leading spaces, yet both are read as
    // temperatures; module 4's element keeps the raw text "  30".
    ASSERT_TRUE(module(1).answer(":SYST:TEMP?", "45.5\r\n").start());
    ASSERT_TRUE(module(2).answer(":SYST:TEMP?", "70.5;+OK\r\n").start());
    ASSERT_TRUE(module(3).answer(":SYST:TEMP?", "65.0;+OK\r\n").start());
    ASSERT_TRUE(module(4).answer(":SYST:TEMP?", "  30;+OK\r\n").start());
    kavrix->setSelectedChannel(2);  // asked at its own address like the others
    EXPECT_TRUE(kavrix->getTempKavriXForAlltheChannel(4));
    EXPECT_EQ(kavrix->getTempMaxKavrix(), 70.5);
    EXPECT_EQ(kavrix->getTemprature(1), 45.5);
    EXPECT_EQ(kavrix->getTemprature(4), 30.0);
    // Bit n-1 flags module n: 70.5 and 65.0 are at or above the limit, 45.5 and 30 below, giving
    // 0b0110.
    EXPECT_EQ(bitResult(CBIT, TEMP_TEST), (BitResult{BIT_FAIL, 0b0110}));
    EXPECT_EQ(bitResult(CBIT, MODULES_TEST), (BitResult{BIT_NOT_PERFORMED, 0}));  // nobody was down
    for (int n = 1; n <= 4; ++n) {
        EXPECT_TRUE(kavrix->isLive(n));
        EXPECT_EQ(module(n).received(), std::vector<std::string>{":SYST:TEMP?\r\n"});
    }
    // Each module's State follows its live flag, which this first poll set as each answered;
    // the temperature elements are written once all were asked.
    const std::vector<ElementWrite> expected = {
        {1, LDT_CHAN_STAT, "ON"}, {2, LDT_CHAN_STAT, "ON"}, {3, LDT_CHAN_STAT, "ON"}, {4, LDT_CHAN_STAT, "ON"},
        {1, LDT_TEMP, "45.5"},    {2, LDT_TEMP, "70.5"},    {3, LDT_TEMP, "65.0"},    {4, LDT_TEMP, "  30"}};
    EXPECT_EQ(elementWrites(), expected);
    // A poll that changes no live flag writes no State.
    kavrix->getTempKavriXForAlltheChannel(4);
    // The second poll adds only the four temperature writes.
    EXPECT_EQ(elementWrites().size(), expected.size() + 4);
}

TEST_F(ModuleLink, PollWithoutAnswersCountsHundredDegreesAndRunsTheModuleTest)
{
    // Both links are up, so each silent module gets code 12, and the two nibbles give 0xCC.
    linkOfModule(1);
    linkOfModule(2);
    ASSERT_TRUE(module(1).start());
    ASSERT_TRUE(module(2).start());
    kavrix->wait_for_channels_ready(2, 10);
    ASSERT_TRUE(kavrix->isLive(1) && kavrix->isLive(2));
    module(1).stop();
    module(2).behaviour(Behaviour::Silent);
    kavrix->getTempKavriXForAlltheChannel(2);
    // A module that does not answer counts as 100.0 for the maximum, yet TEMP_TEST still passes.
    EXPECT_EQ(kavrix->getTemprature(1), 100.0);
    EXPECT_EQ(kavrix->getTemprature(2), 100.0);
    EXPECT_EQ(kavrix->getTempMaxKavrix(), 100.0);
    EXPECT_FALSE(kavrix->isLive(1));
    EXPECT_FALSE(kavrix->isLive(2));
    EXPECT_EQ(bitResult(CBIT, MODULES_TEST), (BitResult{BIT_FAIL, 0xCC}));
    EXPECT_EQ(bitResult(CBIT, TEMP_TEST), (BitResult{BIT_PASS, 0}));
    // Their records show them gone.
    const std::vector<ElementWrite> gone = {{1, LDT_CHAN_STAT, "OFF"}, {2, LDT_CHAN_STAT, "OFF"}};
    EXPECT_EQ(elementWrites(), gone);

    // Both answer again: the next poll clears the module test.
    ASSERT_TRUE(module(1).start());
    module(2).behaviour(Behaviour::Answer);
    kavrix->getTempKavriXForAlltheChannel(2);
    EXPECT_TRUE(kavrix->isLive(1) && kavrix->isLive(2));
    EXPECT_EQ(bitResult(CBIT, MODULES_TEST), (BitResult{BIT_PASS, 0}));
    EXPECT_EQ(kavrix->getTempMaxKavrix(), 40.0);
}

TEST_F(ModuleLink, TemperatureNotAnsweredKeepsTheModuleLiveAndTheModuleTestShowsIt)
{
    linkOfModule(1);
    // Each reply gives no usable temperature: an error, text, nan, inf, trailing text, an empty
    // value and an overflowing exponent.
    for (const char* reply : {"-ERR -200, \"Execution error\"\r\n", "abc;+OK\r\n", "nan;+OK\r\n", "inf\r\n",
                              "45.5abc;+OK\r\n", ";+OK\r\n", "1e999;+OK\r\n"}) {
        SCOPED_TRACE(reply);
        bitManager().setTestResult(CBIT, MODULES_TEST, BIT_NOT_PERFORMED, 0);
        writes.clear();
        FakeModule fake(*subnet, 1);
        ASSERT_TRUE(fake.answer(":SYST:TEMP?", reply).start());
        kavrix = std::make_unique<Scpi_Kavrix>();
        kavrix->setElementWriter([this](int channel, KavriElement tag, const std::string& text) {
            writes.push_back({channel, tag, text});
        });
        // Taken before the three polls, so the check below proves that one failure period logs one
        // line.
        const size_t logged = linesHolding("Failed to get temperature: ");
        for (int poll = 0; poll < 3; ++poll) {
            kavrix->getTempKavriXForAlltheChannel(1);
            EXPECT_TRUE(kavrix->isLive(1));
            EXPECT_FALSE(kavrix->temperatureAnswered(1));
            EXPECT_EQ(kavrix->getTempMaxKavrix(), 100.0);
        }
        // Logged when it started, not at every poll.
        EXPECT_EQ(linesHolding("Failed to get temperature: "), logged + 1);
        // Its link is up and its temperature missing.
        EXPECT_EQ(bitResult(CBIT, MODULES_TEST), (BitResult{BIT_FAIL, 12}));
        EXPECT_EQ(bitResult(CBIT, TEMP_TEST), (BitResult{BIT_PASS, 0}));
        // An unreadable temperature writes no temperature element, only the State.
        EXPECT_EQ(elementWrites(), (std::vector<ElementWrite>{{1, LDT_CHAN_STAT, "ON"}}));
        // Requests still reach it.
        EXPECT_EQ(kavrix->askModule(1, ":FREQ?\r\n").shown(), "+OK");
    }
    EXPECT_TRUE(root.logged("Failed to get temperature: abc;+OK"));
    EXPECT_TRUE(root.logged("Failed to get temperature: -ERR -200, \"Execution error\""));

    // It gives its temperature again: logged once, and the module test passes.
    FakeModule fake(*subnet, 1);
    // One more failing poll comes before the answer, so "answered again" is logged once across the
    // two answering polls.
    ASSERT_TRUE(fake.answer(":SYST:TEMP?", "-ERR -200, \"Execution error\"\r\n").start());
    kavrix->getTempKavriXForAlltheChannel(1);
    fake.answer(":SYST:TEMP?", "41.5;+OK\r\n");
    kavrix->getTempKavriXForAlltheChannel(1);
    kavrix->getTempKavriXForAlltheChannel(1);
    EXPECT_TRUE(kavrix->temperatureAnswered(1));
    EXPECT_EQ(kavrix->getTempMaxKavrix(), 41.5);
    EXPECT_EQ(linesHolding("Module 1: temperature answered again"), 1u);
    EXPECT_EQ(bitResult(CBIT, MODULES_TEST), (BitResult{BIT_PASS, 0}));
}

// A client's message holds the parser for many poll periods: the poll's finding reaches the
// fan control (the maximum) and the live flag at once; only the record's element waits.
TEST_F(ModuleLink, AMessageHoldingTheParserLeavesTheFanTemperatureCurrent)
{
    // Building the settings record first gives each new instance a parser, and with it the
    // client-message lease.
    sdk_test::processSettingsRecord();
    ASSERT_TRUE(module(1).answer(":SYST:TEMP?", "52.5;+OK\r\n").start());
    newInstance();
    ASSERT_NE(kavrix->p_scpi_parser, nullptr);
    OrvakElec::Kavri::ScpiFrontEnd& frontEnd = *kavrix->p_scpi_parser->frontEnd();
    kavrix->setNumberofChannels(1);
    // Client 42 holds the lease for the whole wait, so the polls below run while a message is in
    // progress.
    frontEnd.scpi_lease_acquire(42);
    kavrix->startTempratureThread();
    // Expected, not asserted: the lease is given back whatever happens, so the thread can end.
    // Poll after poll goes on beside the message: the fan follows each answer.
    EXPECT_TRUE(pollUntil([&] { return kavrix->getTempMaxKavrix() == 52.5; }, 30s));
    module(1).answer(":SYST:TEMP?", "61.0;+OK\r\n");
    EXPECT_TRUE(pollUntil([&] { return kavrix->getTempMaxKavrix() == 61.0; }, 30s));
    EXPECT_TRUE(kavrix->isLive(1));
    // No poll queued on the lease, although the record's temperature element was not yet written.
    EXPECT_EQ(frontEnd.leaseWaiters(), 0);
    EXPECT_EQ(elementWrites(), (std::vector<ElementWrite>{{1, LDT_CHAN_STAT, "ON"}}));
    frontEnd.scpi_lease_release(42);
    // The record takes the newest temperature once the message has ended.
    EXPECT_TRUE(pollUntil([&] { return elementWrites().size() >= 2; }, 30s));
    EXPECT_EQ(elementWrites().at(1), (ElementWrite{1, LDT_TEMP, "61.0"}));
}

// The poll's answer never overwrites a newer finding: what a request found while the poll's
// question was out, or while its record waited for a client's message.
TEST_F(ModuleLink, APollsAnswerLeavesTheLiveFlagAsTheNewestFindingSetIt)
{
    sdk_test::processSettingsRecord();
    ASSERT_TRUE(module(1).answer(":SYST:TEMP?", "52.5;+OK\r\n").start());
    newInstance();
    ASSERT_NE(kavrix->p_scpi_parser, nullptr);
    OrvakElec::Kavri::ScpiFrontEnd& frontEnd = *kavrix->p_scpi_parser->frontEnd();
    kavrix->wait_for_channels_ready(1, 10);
    ASSERT_TRUE(kavrix->isLive(1));
    // Replies are held, so the test can change the live flag while the poll's question is
    // outstanding.
    module(1).holdReplies();
    const auto questionOut = [&](size_t asked) {
        return pollUntil([&] { return module(1).received().size() > asked; }, 30s);
    };

    // The question is out when a request finds the module gone.
    size_t asked = module(1).received().size();
    std::thread poll([this] { kavrix->getTempKavriXForAlltheChannel(1); });
    EXPECT_TRUE(questionOut(asked));
    kavrix->setLive(1, false);
    module(1).release();
    poll.join();
    // The request's newer finding stands: the held answer does not set the flag back to live.
    EXPECT_FALSE(kavrix->isLive(1));
    EXPECT_EQ(kavrix->getTempMaxKavrix(), 52.5);

    // Live again; the answer comes while a client's message runs, which then finds the module
    // gone: the poll did not wait for the message, and its record waits for the next poll.
    kavrix->setLive(1, true);
    frontEnd.scpi_lease_acquire(42);
    module(1).release();
    kavrix->getTempKavriXForAlltheChannel(1);
    // The poll returned while client 42 still held the lease.
    EXPECT_EQ(frontEnd.leaseOwner(), 42);
    module(1).stop();
    EXPECT_EQ(kavrix->askModule(1, ":FREQ?\r\n").failure(), OrvakElec::Kavri::LinkFailure::Connect);
    frontEnd.scpi_lease_release(42);
    kavrix->getTempKavriXForAlltheChannel(1);
    EXPECT_FALSE(kavrix->isLive(1));
    // In order: OFF from the first request, the first record's 52.5, ON from setLive, OFF from the
    // failed connect, then the waiting 52.5 written by the poll after the release.
    const std::vector<ElementWrite> expected = {{1, LDT_CHAN_STAT, "OFF"},
                                                {1, LDT_TEMP, "52.5"},
                                                {1, LDT_CHAN_STAT, "ON"},
                                                {1, LDT_CHAN_STAT, "OFF"},
                                                {1, LDT_TEMP, "52.5"}};
    EXPECT_EQ(elementWrites(), expected);
}

TEST_F(ModuleLink, ThreadGoesOnAfterABadReplyAndStopsPromptly)
{
    ASSERT_TRUE(module(1).answer(":SYST:TEMP?", "abc;+OK\r\n").start());
    kavrix->setNumberofChannels(1);
    kavrix->startTempratureThread();
    // Two connections show that a poll ran again after the unreadable reply.
    ASSERT_TRUE(pollUntil([&] { return module(1).connections() >= 2; }, 30s));
    module(1).answer(":SYST:TEMP?", "51.25;+OK\r\n");
    ASSERT_TRUE(pollUntil([&] { return kavrix->temperatureAnswered(1); }, 30s));
    // The response text gives the temperature with six decimals.
    EXPECT_EQ(kavrix->getTempratureForKavriXResponse(), "51.250000");
    kavrix.reset();  // ends the thread in its pause
    EXPECT_TRUE(root.loggedLine("ThreadRunTempratureFunction: thread running"));
    EXPECT_TRUE(root.loggedLine("ThreadRunTempratureFunction: thread exit"));
    // No line about the thread beyond its start and exit messages.
    EXPECT_FALSE(root.logged("Temperature thread"));
}

// ---- Module data ----

TEST_F(ModuleLink, ModuleDataOfChannelOneAlsoFillsTheSettingsRecord)
{
    auto* settings = sdk_test::processSettingsRecord();
    const std::string date40 = "2025-01-15 calibrated at the factory lab";
    ASSERT_EQ(date40.size(), 40u);
    // The module answers only the calibration and FPGA queries; the revision and frequency come
    // from its other replies, as the expectations below show.
    ASSERT_TRUE(module(1).answer(":SYST:INF:CAL?", date40 + ";+OK\r\n").answer(":SYST:INF:FPGA?", "2.7\r\n").start());
    kavrix = std::make_unique<Scpi_Kavrix>();  // now over the store, as the product builds it
    kavrix->setElementWriter([this](int ch, KavriElement tag, const std::string& text) {
        writes.push_back({ch, tag, text});
    });
    EXPECT_TRUE(kavrix->getModuleData(1));
    // The settings record keeps the first 30 characters, while the element gets all 40.
    EXPECT_EQ(std::string(settings->calibrationDate), date40.substr(0, 30));
    EXPECT_EQ(std::string(settings->fpgaVersion), "2.7");
    EXPECT_EQ(std::string(settings->scpiRevision), "1.0");
    const std::vector<ElementWrite> expected = {
        {1, LDT_CALIB_DATE, date40}, {1, LDT_FPGA, "2.7"}, {1, LDT_SCPI, "1.0"}, {1, LDT_REF_OSC_FREQ, "10e6"}};
    EXPECT_EQ(elementWrites(), expected);
    // The four queries go out in this order.
    EXPECT_EQ(module(1).received(), (std::vector<std::string>{":SYST:INF:CAL?\r\n", ":SYST:INF:FPGA?\r\n",
                                                              ":SYST:INF:SCPI?\r\n", ":ROSC:OUTP:FREQ?\r\n"}));
}

TEST_F(ModuleLink, ModuleDataOfOtherChannelsLeavesTheSettingsRecord)
{
    auto* settings = sdk_test::processSettingsRecord();
    // A byte copy of the record, so memcmp can prove that channel 2 leaves every byte unchanged.
    const OrvakElec::Kavri::EEPROM_DEVICE_SETTINGS before = *settings;
    ASSERT_TRUE(module(2).answer(":SYST:INF:SCPI?", "-ERR -600, \"SCPI revision missing\"\r\n").start());
    // One failed query makes the call false, but the other elements are still written; only the
    // SCPI revision is missing.
    EXPECT_FALSE(kavrix->getModuleData(2));
    EXPECT_EQ(std::memcmp(&before, settings, sizeof before), 0);
    const std::vector<ElementWrite> expected = {
        {2, LDT_CALIB_DATE, "2025-01-15"}, {2, LDT_FPGA, "1.4"}, {2, LDT_REF_OSC_FREQ, "10e6"}};
    EXPECT_EQ(elementWrites(), expected);
    EXPECT_TRUE(root.logged("getModuleData: :SYST:INF:SCPI?\r\n reply: -ERR -600"));

    // A missing module: four failures, nothing written.
    writes.clear();
    // Module 3 was never started, so all four queries fail; the last one is logged.
    EXPECT_FALSE(kavrix->getModuleData(3));
    EXPECT_TRUE(elementWrites().empty());
    EXPECT_EQ(std::memcmp(&before, settings, sizeof before), 0);
    EXPECT_TRUE(root.logged("getModuleData: :ROSC:OUTP:FREQ?\r\n reply: -ERR Unable to connect"));
}

}  // namespace
