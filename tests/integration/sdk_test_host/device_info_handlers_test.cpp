// The device information the host answers itself, through sdk_test_host before a scripted
// module: each query's reply and the record element it rewrites, a failing device operation,
// the architecture line and the option table block.
#include <gtest/gtest.h>

#include <string>

#include "fake_modules_host.h"

namespace {

using namespace kavri::testsupport;

using HostInformation = FakeModulesHost;

TEST_F(HostInformation, IdentityQueriesAnswerAndRewriteTheirElement)
{
    start(1);
    const struct {
        const char* query;
        const char* value;
        KavriElement element;
    } queries[] = {
        {":SYST:INF:MOD?", "ZR6391P", LDT_INF_MODEL},
        {":SYST:INF:SER?", "0000000", LDT_INF_SERIAL},
        {":SYST:INF:HARD?", "D", LDT_HARD},
        {":SYST:INF:FIRM?", "01.0.001", LDT_FIRM},
        {"*OPT?", "8G,MOD,BAT", LDT_OPT},
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(q.query);
        ASSERT_TRUE(records().plant(1, q.element, "stale"));
        EXPECT_EQ(ask(q.query), std::string(q.value) + ";+OK");
        EXPECT_EQ(records().text(1, q.element), q.value);
    }
    // Module 1's FPGA version, which the start-up put into the settings record.
    ASSERT_TRUE(records().plant(1, LDT_FPGA, "stale"));
    EXPECT_EQ(ask(":SYST:INF:FPGA?"), "1.4;+OK");
    EXPECT_EQ(records().text(1, LDT_FPGA), "1.4");

    // The battery query answers and writes nothing: the element is the charger supervision's
    // (this host has none, so it keeps the start-up's "no battery").
    EXPECT_EQ(records().number(1, LDT_BATT), -1);
    EXPECT_EQ(ask(":SYST:BAT?"), "0;+OK");
    EXPECT_EQ(records().number(1, LDT_BATT), -1);
}

TEST_F(HostInformation, FailingDeviceAnswersExecutionErrorAndWritesNothing)
{
    host.environment("KAVRI_SIM_FAIL=device:GetHardware,device:GetBatteryCharge,device:GetOptionsTable");
    start(1);
    ASSERT_TRUE(records().plant(1, LDT_HARD, "stale"));
    EXPECT_EQ(ask(":SYST:INF:HARD?"), "-ERR -200, \"Execution error\"");
    EXPECT_EQ(records().text(1, LDT_HARD), "stale");
    EXPECT_EQ(ask(":SYST:BAT?"), "-ERR -200, \"Execution error\"");
    EXPECT_EQ(records().number(1, LDT_BATT), -1);
    EXPECT_EQ(ask(":INT:INF:DEV:OPT?"), "-ERR -230, \"Data corrupt or stale\"");
    EXPECT_TRUE(logged("KavriX_getDeviceOptTable: Failed retrieving options table"));
}

TEST_F(HostInformation, ArchitectureLineHasSevenFields)
{
    start(1);
    EXPECT_EQ(ask(":INF:DEV:ARCH?"), "ZR6391P,20000,1,spi,0,0,portable;+OK");
    EXPECT_EQ(ask(":INTernal:INFormation:DEVice:ARCHitecture?"), "ZR6391P,20000,1,spi,0,0,portable;+OK");
}

TEST_F(HostInformation, OptionTableIsOneBlockOf128Bytes)
{
    start(1);
    ASSERT_TRUE(client.send(":INF:DEV:OPT?\n"));
    std::string reply;
    ASSERT_TRUE(client.readReply(reply)) << client.errorText();
    ASSERT_EQ(reply.size(), 5u + 128u + 4u);
    EXPECT_EQ(reply.substr(0, 5), "#3128");
    EXPECT_EQ(reply.substr(133), ";+OK");
    // bitStart, bitNum, modify, defaults and a 4-byte symbol per entry, in table order.
    const std::string table = reply.substr(5, 128);
    auto entry = [](int start, int width, int modify, int defaults, const char* symbol) {
        std::string bytes{char(start), char(width), char(modify), char(defaults)};
        std::string text(symbol);
        text.resize(4, '\0');
        return bytes + text;
    };
    std::string expected = entry(0, 4, 1, 8, "") + entry(4, 1, 1, 1, "MOD") + entry(5, 1, 1, 0, "PLS") +
                           entry(6, 0, 0, 0, "") + entry(7, 1, 1, 0, "LP") + entry(8, 1, 1, 0, "EMU") +
                           entry(9, 1, 1, 0, "PAT") + entry(10, 1, 1, 0, "UFS") + entry(11, 1, 1, 1, "BAT");
    for (int bit = 12; bit <= 15; ++bit) expected += entry(bit, 0, 0, 0, "");
    expected += std::string(24, '\0');
    EXPECT_EQ(table, expected);
}

}  // namespace
