// One truth after a recall or reset: sdk_test_host in front of a real, calibrated
// module_scpi_server on a leased 127.k. What the host answers, what its channel records hold
// and what the module does must agree: for each restore mode and modulation or sweep switch,
// with the module answering or stopped, and for the instrument's own texts, long values, list
// limits and settings that could not be persisted.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "host_records.h"
#include "testsupport/module_server.h"
#include "testsupport/scpi_client.h"
#include "testsupport/sdk_test_host.h"

namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;

constexpr const char* kOk = "+OK";
constexpr const char* kExecution = "-ERR -200, \"Execution error\"";

class RecallTruth : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.valid()); }
    void TearDown() override
    {
        // A stopped module must run again to end.
        if (server) server->process().signal(SIGCONT);
    }

    void start()
    {
        server = std::make_unique<ModuleServer>(host.subnet(), 1);
        server->module().sampleCalibration();
        ASSERT_TRUE(server->start()) << server->errorText();
        ASSERT_TRUE(host.modules(1).moduleWait(60).start()) << host.errorText();
        ASSERT_TRUE(host.connect(client)) << client.errorText();
    }

    std::string ask(const std::string& message) { return kavri::testsupport::ask(client, message + "\n"); }
    // The module's own answer to a query, without ";+OK".
    std::string moduleValue(const std::string& query)
    {
        ScpiClient direct;
        std::string reply;
        if (!server->connect(direct) || !direct.query(query + "\n", reply)) return "<no answer>";
        return reply.substr(0, reply.find(';'));
    }
    bool moduleSwitch(const std::string& query)
    {
        const std::string value = moduleValue(query);
        return value == "1" || value == "ON";
    }
    HostRecords records() { return HostRecords(host.root().file("dev/shm/kavriData")); }
    size_t occurrences(const std::string& text)
    {
        const std::string log = host.root().syslogText();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    }

    SdkTestHost host;
    std::unique_ptr<ModuleServer> server;
    ScpiClient client;
};

struct SwitchCase {
    const char* command;  // nullptr: no switch on
    const char* header;   // the header the recall pushes
    KavriElement tag;
};

const SwitchCase kSwitches[] = {
    {nullptr, nullptr, LDT_AM_STAT},           {":AM", ":AM", LDT_AM_STAT},
    {":FM", ":FM", LDT_FM_STAT},               {":PM", ":PM", LDT_PM_STAT},
    {":PULS", ":PULSe", LDT_PULS_STAT},        {":FRSW", ":FRSWeep", LDT_FRS_STAT},
    {":PRSW", ":PRSWeep", LDT_PRS_STAT},
};

TEST_F(RecallTruth, EachRestoreModeAndSwitchEndsWithReplyRecordsAndModuleAgreeing)
{
    start();
    for (const char* mode : {"AUTO", "MANUAL"}) {
        for (const SwitchCase& c : kSwitches) {
            SCOPED_TRACE(std::string(mode) + " " + (c.command ? c.command : "nothing on"));
            // Setup 1: the output and the switch on, stored in this restore mode.
            ASSERT_EQ(ask(std::string(":OUTP:REST:MODE ") + mode), kOk);
            ASSERT_EQ(ask(":OUTP ON"), kOk);
            if (c.command) {
                ASSERT_EQ(ask(std::string(c.command) + " 1"), kOk);
            }
            ASSERT_EQ(ask(":SYST:SET:STOR 1"), kOk);
            if (c.command) {
                ASSERT_EQ(ask(std::string(c.command) + " 0"), kOk);
            }
            ASSERT_EQ(ask(":OUTP OFF"), kOk);

            // AUTO stored the output on, so it comes back first and holds the switch; MANUAL
            // stored it off, and no modulation or sweep runs without it.
            const bool outputOn = std::string(mode) == "AUTO";
            const bool refused = c.command != nullptr && !outputOn;
            EXPECT_EQ(ask(":SYST:SET:REC 1"), refused ? kExecution : kOk);
            EXPECT_EQ(records().number(1, LDT_RF_OUT), outputOn ? 1 : 0);
            EXPECT_EQ(moduleSwitch(":OUTP?"), outputOn);
            if (c.command) {
                EXPECT_EQ(records().number(1, c.tag), outputOn ? 1 : 0);
                EXPECT_EQ(moduleSwitch(std::string(c.command) + "?"), outputOn);
            }
            if (refused) {
                EXPECT_TRUE(host.root().logged(std::string("command ") + c.header + " sent: -ERR -221"));
                EXPECT_TRUE(host.root().loggedLine("Recall: Mod 1 refused 1 element(s) of setup 1"));
            }
            EXPECT_EQ(records().number(1, LDT_CHAN_STAT), 1);
            if (c.command) {
                ASSERT_EQ(ask(std::string(c.command) + " 0"), kOk);
            }
            ASSERT_EQ(ask(":OUTP OFF"), kOk);
        }
    }
}

TEST_F(RecallTruth, AStoppedModuleEndsTheRecallAtOnceAndAResetMakesItLiveAgain)
{
    // No poll during the test: only the recall and the reset decide the live flag.
    host.environment("KAVRI_TEST_MODULE_RECEIVE_MS=3000").environment("KAVRI_TEST_TEMP_PERIOD_MS=600000");
    start();
    ASSERT_EQ(ask(":FREQ 3e9"), kOk);
    ASSERT_EQ(ask(":SYST:SET:STOR 1"), kOk);
    ASSERT_EQ(ask(":SYST:POW:SET 1"), kOk);
    ASSERT_EQ(ask(":FREQ 2e9"), kOk);

    ASSERT_TRUE(server->process().signal(SIGSTOP));
    EXPECT_EQ(ask(":SYST:SET:REC 1"), kExecution);
    // The first request that got no answer ended the push.
    EXPECT_EQ(occurrences("sent: -ERR"), 1u);
    EXPECT_TRUE(host.root().loggedLine("Recall: Mod 1 not reachable, its push stopped"));
    EXPECT_EQ(records().number(1, LDT_CHAN_STAT), 0);
    // Another client is served at once afterwards.
    EXPECT_EQ(ask(":INST?"), "1;+OK");

    // The module runs again; the reset it accepts makes it live, so it gets its boot setup.
    ASSERT_TRUE(server->process().signal(SIGCONT));
    ASSERT_NE(moduleValue(":FREQ?"), "<no answer>");
    EXPECT_EQ(ask("*RST"), kOk);
    EXPECT_EQ(records().number(1, LDT_CHAN_STAT), 1);
    EXPECT_EQ(moduleValue(":FREQ?"), "3000000000");
    EXPECT_EQ(records().number(1, LDT_FREQ), 3e9);
}

TEST_F(RecallTruth, WhatAStoppedModuleMissedIsReadBackOnceItAnswers)
{
    host.environment("KAVRI_TEST_MODULE_RECEIVE_MS=1000").environment("KAVRI_TEST_TEMP_PERIOD_MS=300");
    start();
    ASSERT_EQ(ask(":FREQ 3e9;:POW -7"), kOk);
    ASSERT_EQ(ask(":SYST:SET:STOR 1"), kOk);
    ASSERT_EQ(ask(":FREQ 2e9;:POW -5"), kOk);

    ASSERT_TRUE(server->process().signal(SIGSTOP));
    EXPECT_EQ(ask(":SYST:SET:REC 1"), kExecution);
    ASSERT_TRUE(server->process().signal(SIGCONT));
    ASSERT_TRUE(pollUntil([&] { return occurrences("Mod 1 answers again:") == 1; }, 30s));
    // The record holds what the module does: the recall's values never reached it.
    EXPECT_EQ(moduleValue(":FREQ?"), "2000000000");
    EXPECT_EQ(records().number(1, LDT_FREQ), 2e9);
    EXPECT_EQ(records().number(1, LDT_PWR), std::strtod(moduleValue(":POW?").c_str(), nullptr));
    EXPECT_EQ(records().number(1, LDT_CHAN_STAT), 1);

    // A forwarded setting the stopped module takes only when it runs again.
    ASSERT_TRUE(server->process().signal(SIGSTOP));
    EXPECT_EQ(ask(":FREQ 4e9").rfind("-ERR", 0), 0u);
    EXPECT_EQ(records().number(1, LDT_FREQ), 2e9);
    ASSERT_TRUE(server->process().signal(SIGCONT));
    ASSERT_TRUE(pollUntil([&] { return occurrences("Mod 1 answers again:") == 2; }, 30s));
    // It found the message waiting when it ran again.
    EXPECT_EQ(moduleValue(":FREQ?"), "4000000000");
    EXPECT_EQ(records().number(1, LDT_FREQ), 4e9);
}

TEST_F(RecallTruth, TheFactoryRecallKeepsTheInstrumentsOwnTextsAndValuesKeepEveryDigit)
{
    start();
    const KavriElement own[] = {LDT_INF_MODEL, LDT_INF_SERIAL, LDT_OPT,     LDT_MANUFACT, LDT_FIRM,
                                LDT_SCPI,      LDT_IF_ADDR,    LDT_IF_MASK, LDT_IF_PORT,  LDT_BATT};
    std::vector<std::string> before;
    for (KavriElement e : own) before.push_back(records().text(1, e));
    EXPECT_NE(records().text(1, LDT_INF_MODEL), "");
    EXPECT_NE(records().text(1, LDT_OPT), "");

    ASSERT_EQ(ask(":FREQ 12345678901.234"), kOk);
    ASSERT_EQ(ask(":SYST:SET:STOR 1"), kOk);
    EXPECT_EQ(ask(":SYST:SET:REC 0"), kOk);
    for (size_t i = 0; i < std::size(own); ++i) EXPECT_EQ(records().text(1, own[i]), before[i]) << own[i];

    EXPECT_EQ(ask(":SYST:SET:REC 1"), kOk);
    EXPECT_EQ(records().number(1, LDT_FREQ), 12345678901.234);
    EXPECT_EQ(std::strtod(moduleValue(":FREQ?").c_str(), nullptr), 12345678901.234);
    EXPECT_TRUE(host.root().logged("command :FREQuency sent: OK"));

    // The list and pattern limits are the module's, as the other limits.
    const HostRecords limits = records();
    EXPECT_EQ(limits.number(1, LDT_LIST_STEPS_MIN), 1);
    EXPECT_EQ(limits.number(1, LDT_LIST_STEPS_MAX), 4096);
    EXPECT_EQ(limits.number(1, LDT_LIST_PWR_MAX), 20);
    EXPECT_EQ(limits.number(1, LDT_LIST_DWLTIME_MIN), 1e3);  // nanoseconds
    EXPECT_EQ(limits.number(1, LDT_LIST_DWLTIME_MAX), 1e15);
    EXPECT_EQ(limits.number(1, LDT_PATT_STEPS_MAX), 2048);
    EXPECT_EQ(limits.number(1, LDT_PATT_TIME_MAX), 1e13);
}

TEST_F(RecallTruth, ABootSetupThatCannotBePersistedIsNeitherKeptNorUsed)
{
    start();
    ASSERT_EQ(ask(":FREQ 3e9"), kOk);
    ASSERT_EQ(ask(":SYST:SET:STOR 1"), kOk);
    client.close();
    ASSERT_TRUE(host.stop().exited);
    ::unlink(host.root().file("run/kavri/scpi-ready").c_str());
    host.environment("KAVRI_SIM_FAIL=eeprom:write");
    ASSERT_TRUE(host.start()) << host.errorText();
    ASSERT_TRUE(host.connect(client)) << client.errorText();

    EXPECT_EQ(ask(":SYST:POW:SET 1"), kExecution);
    EXPECT_EQ(ask(":SYST:POW:SET?"), "0;+OK");
    // *RST recalls the factory setup, not the refused one.
    EXPECT_EQ(ask("*RST"), kOk);
    EXPECT_EQ(moduleValue(":FREQ?"), "1000000000");
}

}  // namespace
