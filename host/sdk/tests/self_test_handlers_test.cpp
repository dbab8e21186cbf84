// The self-test report's bounds (a pure function over the test tables), and the texts the
// setup, reset and module-test handlers queue, read from the error queue of a front end of
// the test's own with a module link over scripted modules on a leased 127.k.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instrument_sdk/IKavriDeviceManager.h"
#include "instrument_sdk/ScpiFrontEnd.h"
#include "instrument_sdk/ScpiParser.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "instrument_sdk/SelfTestReport.h"
#include "sim_env/sim_fail.h"
#include "support/front_end_client.h"
#include "support/stub_device.h"
#include "testsupport/fake_module.h"
#include "testsupport/net_lease.h"
#include "testsupport/scoped_env.h"
#include "testsupport/sdk_test_host.h"
#include "testsupport/temp_root.h"

namespace {

using namespace OrvakElec::Kavri;
using namespace kavri::testsupport;
using sdk_test::FrontEndClient;

// A failed test whose entry "<table>,<name>,Fail,0;" is `length` characters long; past 127
// the name is longer than the entry can hold.
bitReport_t failedEntryOf(size_t length, char letter = 'x')
{
    static std::vector<std::unique_ptr<std::string>> names;  // the reports point into them
    constexpr size_t kFrame = sizeof "PBIT,,Fail,0;" - 1;
    names.push_back(std::make_unique<std::string>(length - kFrame, letter));
    return {names.back()->c_str(), BIT_FAIL, 0};
}

// The entry of such a test, as the report cuts it.
std::string entry(const char* table, size_t length, char letter = 'x')
{
    constexpr size_t kFrame = sizeof "PBIT,,Fail,0;" - 1;
    return (std::string(table) + "," + std::string(length - kFrame, letter) + ",Fail,0;").substr(0, 127);
}

TEST(SelfTestReport, ListsFailedTestsByTableThenCounts)
{
    BitTables tables;
    EXPECT_EQ(selfTestReport(tables), "0 Failures");

    tables[IBIT] = {{"IBIT one", BIT_FAIL, -4}};
    tables[CBIT] = {{"FAN test", BIT_PASS, 0}, {"MODULES test", BIT_FAIL, 12}, {"TEMP test", BIT_IN_PROGRESS, 3}};
    tables[PBIT] = {{"EEPROM test", BIT_NOT_PERFORMED, 9}, {"MODULES test", BIT_FAIL, 13}, {"late", BIT_FAIL, 1}};
    EXPECT_EQ(selfTestReport(tables),
              "PBIT,MODULES test,Fail,13;PBIT,late,Fail,1;CBIT,MODULES test,Fail,12;IBIT,IBIT one,Fail,-4;4 Failures");
}

TEST(SelfTestReport, StaysWithinItsBuffer)
{
    // Seven entries cut to 127 characters each, beside shorter ones.
    const std::vector<bitReport_t> sevenLong(7, failedEntryOf(300));
    const std::string sevenLongText = [&] {
        std::string text;
        for (int i = 0; i < 7; ++i) text += entry("PBIT", 300);
        return text;
    }();
    ASSERT_EQ(sevenLongText.size(), 889u);

    struct Case {
        const char* name;
        BitTables tables;
        std::string report;
    };
    auto with = [&](std::vector<bitReport_t> pbit, std::vector<bitReport_t> cbit = {},
                    std::vector<bitReport_t> ibit = {}) {
        std::vector<bitReport_t> all = sevenLong;
        all.insert(all.end(), pbit.begin(), pbit.end());
        return BitTables{all, cbit, ibit};
    };
    const bitReport_t fill67 = failedEntryOf(67, 'a');
    const bitReport_t fill111 = failedEntryOf(111, 'b');
    const bitReport_t small = {"s", BIT_FAIL, 0};
    const std::string fullText = sevenLongText + entry("PBIT", 67, 'a') + entry("PBIT", 67, 'a');
    ASSERT_EQ(fullText.size(), 1023u);
    const std::string at1000 = sevenLongText + entry("PBIT", 111, 'b');
    ASSERT_EQ(at1000.size(), 1000u);
    const Case cases[] = {
        // 1023 characters of entries: all of them, no room for the count.
        {"fills 1023 exactly", with({fill67, fill67}), fullText},
        // One more: the marker goes past the last character and is cut off.
        {"one entry more", with({fill67, fill67, small}), fullText},
        // The entry that does not fit ends its table; the count is left out.
        {"overflow after 1000", with({fill111, failedEntryOf(127), small}), at1000 + ";Buffer_Overflow"},
        // A later table's failed test marks the overflow again, cut at 1023.
        {"later table with a failed test",
         with({fill111, failedEntryOf(127)}, {{"FAN test", BIT_PASS, 0}}, {{"late", BIT_FAIL, 2}}),
         (at1000 + ";Buffer_Overflow;Buffer_Overflow").substr(0, 1023)},
        // Without an overflow the count follows when it fits below 1024.
        {"count just fits", with({failedEntryOf(124, 'c')}), sevenLongText + entry("PBIT", 124, 'c') + "8 Failures"},
        {"count does not fit", with({failedEntryOf(125, 'c')}), sevenLongText + entry("PBIT", 125, 'c')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string report = selfTestReport(c.tables);
        EXPECT_EQ(report, c.report);
        EXPECT_LE(report.size(), 1023u);
    }
}

class HandlerErrors : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.valid());
        ASSERT_NE(subnet, nullptr);
        subnetVariable.emplace("KAVRI_MODULE_SUBNET", subnet->prefix());
        ASSERT_TRUE(installHostSetups(root));
        kavrix = std::make_unique<Scpi_Kavrix>();
        kavrix->setNumberofChannels(2);
        frontEnd.record().ptrParser = kavrix.get();
        frontEnd.record().ptrDevice = static_cast<IKavriDeviceManager*>(&device);
        ASSERT_TRUE(client.open(frontEnd));
        for (int n : {1, 2}) modules.push_back(std::make_unique<FakeModule>(*subnet, n));
    }

    // The oldest queued error as "<code>,<text>", "" when none is queued.
    std::string queued()
    {
        scpi_error_t error{};
        if (!SCPI_ErrorPop(&frontEnd.context(), &error)) return "";
        std::string text = std::to_string(error.error_code) + "," +
                           (error.device_dependent_info != nullptr ? error.device_dependent_info : "");
        std::free(error.device_dependent_info);
        return text;
    }

    ScopedEnv connectWait{"KAVRI_TEST_MODULE_CONNECT_MS", "500"};
    ScopedEnv receiveWait{"KAVRI_TEST_MODULE_RECEIVE_MS", "3000"};
    TempRoot root;
    std::unique_ptr<SubnetLease> subnet = SubnetLease::acquire();
    std::optional<ScopedEnv> subnetVariable;
    std::vector<std::unique_ptr<FakeModule>> modules;
    std::unique_ptr<Scpi_Kavrix> kavrix;
    sdk_test::StubDevice device;
    ScpiFrontEnd frontEnd{scpi_commands, {"Maker", "Model", "Serial", "1.0"}};
    FrontEndClient client;
};

TEST_F(HandlerErrors, NumbersOutsideTheirRangeAreRefusedWithTheirText)
{
    const struct {
        const char* message;
        const char* reply;
        const char* queued;
    } cases[] = {
        {":SYST:SET:STOR 0\n", "-ERR -108, \"Parameter not allowed\"", "-108,writing setup 0 not allowed"},
        {":SYST:SET:STOR 6\n", "-ERR -108, \"Parameter not allowed\"", "-108,writing setup 6 not allowed"},
        {":SYST:SET:STOR 4294967295\n", "-ERR -108, \"Parameter not allowed\"",
         "-108,writing setup 4294967295 not allowed"},
        {":SYST:SET:CLE 0\n", "-ERR -108, \"Parameter not allowed\"", "-108,erasing setup 0 not allowed"},
        {":SYST:SET:REC 6\n", "-ERR -108, \"Parameter not allowed\"", "-108,recalling setup 6 not allowed"},
        {":SYST:POW:SET 7\n", "-ERR -256, \"File name not found\"", "-256,DB files not found"},
        {":SYST:MOD:TEST? 0\n", "-ERR -400, \"Query error\"", "-400,Module number 0 not supported"},
        {":SYST:MOD:TEST? 3\n", "-ERR -400, \"Query error\"", "-400,Module number 3 not supported"},
        {":SYST:SET:STOR\n", "-ERR -109, \"Missing parameter\"", "-109,Param 0"},
        {":SYST:SET:REC one\n", "-ERR -104, \"Data type error\"", "-104,Param 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(client.ask(c.message), c.reply);
        EXPECT_EQ(queued(), c.queued);
        EXPECT_EQ(queued(), "");
    }
    EXPECT_TRUE(modules[0]->received().empty());
}

TEST_F(HandlerErrors, BootSetupThatCannotBeKeptIsNoSuccess)
{
    // The factory setup's files are there, but this process has no settings store to persist
    // the boot setup in.
    EXPECT_EQ(client.ask(":SYST:POW:SET 0\n"), "-ERR -200, \"Execution error\"");
    EXPECT_EQ(client.ask(":SYST:POW:SET?\n"), "-ERR -200, \"Execution error\"");
    EXPECT_EQ(client.ask(":SYST:POW:SET 1\n"), "-ERR -256, \"File name not found\"");
}

TEST_F(HandlerErrors, ResetNamesTheFirstModuleThatFailed)
{
    static constexpr char kResetAndRecallFailed[] = "-ERR -360, \"Communication error\";-ERR -200, \"Execution error\"";
    ASSERT_TRUE(modules[0]->start());
    // Both answered at start-up; module 2 has gone since: refused after module 1 was reset,
    // which gets the boot setup (here there are no records to recall it into).
    kavrix->setLive(1, true);
    kavrix->setLive(2, true);
    EXPECT_EQ(client.ask("*RST\n"), kResetAndRecallFailed);
    EXPECT_EQ(queued(), "-360,Module 2 communication error");
    EXPECT_EQ(queued(), "-200,Failed to recall configuration");
    EXPECT_EQ(queued(), "");
    EXPECT_EQ(modules[0]->received(), (std::vector<std::string>{"*RST\r\n"}));
    EXPECT_FALSE(kavrix->isLive(2));
    EXPECT_TRUE(kavrix->readBackPending(2));
    EXPECT_TRUE(root.loggedLine("KavriX_Reset: -ERR Unable to connect"));
    // Now it is not live: asked no more until it answers a poll.
    EXPECT_EQ(client.ask(":SYST:MOD:TEST? 2\n"), "-ERR -360, \"Communication error\"");
    EXPECT_EQ(queued(), "-360,Module communication error");
    EXPECT_TRUE(root.loggedLine("KavriX_getModuleBitResult: -ERR Module not answering"));

    // Both answer, but the task of module 1 cannot be started: only module 1 is named.
    ASSERT_TRUE(modules[1]->start());
    kavrix->getTempKavriXForAlltheChannel(2);
    ASSERT_TRUE(kavrix->isLive(2));
    kavri::resetSimFailureCounts("thread");
    const ScopedEnv failing{"KAVRI_SIM_FAIL", "thread:module_task:1"};
    EXPECT_EQ(client.ask("*RST\n"), kResetAndRecallFailed);
    EXPECT_EQ(queued(), "-360,Module 1 communication error");
    EXPECT_EQ(queued(), "-200,Failed to recall configuration");
    EXPECT_EQ(queued(), "");
    EXPECT_TRUE(root.loggedLine("KavriX_Reset: -ERR Unable to start task"));
    EXPECT_EQ(modules[0]->received().size(), 2u);  // its reset and the poll
    // Module 2's task ran all the same, and ended before the reply.
    EXPECT_EQ(modules[1]->received(), (std::vector<std::string>{":SYST:TEMP?\r\n", "*RST\r\n"}));
}

}  // namespace
