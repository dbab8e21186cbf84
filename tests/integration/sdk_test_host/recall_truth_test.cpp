// One truth after a recall, reset or outage: sdk_test_host in front of real, calibrated
// module_scpi_server processes on a leased 127.k. What the host answers, what its channel
// records hold and what the module does must agree: for each restore mode and modulation or
// sweep switch, with a module answering, stopped, killed and started again or not live, and
// for the instrument's own texts, long values, list limits and settings that could not be
// persisted.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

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
        for (auto& module : servers)
            if (module) module->process().signal(SIGCONT);
    }

    void start(int modules = 1)
    {
        for (int n = 1; n <= modules; ++n) {
            servers[n - 1] = std::make_unique<ModuleServer>(host.subnet(), n);
            servers[n - 1]->module().sampleCalibration();
            ASSERT_TRUE(servers[n - 1]->start()) << servers[n - 1]->errorText();
        }
        server = servers[0].get();
        ASSERT_TRUE(host.modules(modules).moduleWait(60).start()) << host.errorText();
        ASSERT_TRUE(host.connect(client)) << client.errorText();
    }

    // With a short poll period: a request waits `receiveMs` for a stopped module. A running
    // module answers within it however busy the machine (a poll answered late would mark it gone).
    void startPolled(int modules = 1, int receiveMs = 3000)
    {
        host.environment("KAVRI_TEST_MODULE_RECEIVE_MS=" + std::to_string(receiveMs))
            .environment("KAVRI_TEST_TEMP_PERIOD_MS=300");
        start(modules);
    }

    std::string ask(const std::string& message, std::chrono::milliseconds bound = std::chrono::seconds(10))
    {
        return kavri::testsupport::ask(client, message + "\n", bound);
    }
    // The module's own answer to a query, without ";+OK".
    std::string moduleValue(const std::string& query, int n = 1)
    {
        ScpiClient direct;
        std::string reply;
        if (!servers[n - 1]->connect(direct) || !direct.query(query + "\n", reply)) return "<no answer>";
        return reply.substr(0, reply.find(';'));
    }
    // Module n dies at once (a stopped one too).
    void kill(int n)
    {
        ModuleServer& module = *servers[n - 1];
        ASSERT_TRUE(module.process().signal(SIGKILL));
        ASSERT_EQ(module.process().wait().signal, SIGKILL);
    }
    // Module n starts again over its folder.
    void startAgain(int n) { ASSERT_TRUE(servers[n - 1]->start()) << servers[n - 1]->errorText(); }
    // Until the poll found module n down (its record's State reads 0).
    bool seenDown(int n)
    {
        return pollUntil([&] { return records().number(static_cast<uint32_t>(n), LDT_CHAN_STAT) == 0; }, 30s);
    }
    // Until module n's read-back ended for the `count`th time.
    bool readBack(int n, size_t count)
    {
        return pollUntil([&] { return occurrences("Mod " + std::to_string(n) + " answers again:") >= count; }, 30s);
    }
    // The records, the host's answers and the module's own agree on the settings an outage can
    // lose: the frequency, the power, the output, AM and the list.
    void expectAgreement(int n = 1)
    {
        SCOPED_TRACE("module " + std::to_string(n));
        const uint32_t ch = static_cast<uint32_t>(n);
        const std::string frequency = moduleValue(":FREQ?", n);
        const std::string power = moduleValue(":POW?", n);
        EXPECT_EQ(records().number(ch, LDT_FREQ), std::strtod(frequency.c_str(), nullptr));
        EXPECT_EQ(records().number(ch, LDT_PWR), std::strtod(power.c_str(), nullptr));
        EXPECT_EQ(records().number(ch, LDT_RF_OUT), moduleSwitch(":OUTP?", n) ? 1 : 0);
        EXPECT_EQ(records().number(ch, LDT_AM_STAT), moduleSwitch(":AM?", n) ? 1 : 0);
        EXPECT_EQ(records().number(ch, LDT_LIST_STAT), moduleSwitch(":LIST?", n) ? 1 : 0);
        EXPECT_EQ(records().number(ch, LDT_CHAN_STAT), 1);
        if (n == 1) {
            EXPECT_EQ(ask(":FREQ?;:POW?;:LIST?"), frequency + ";" + power + ";" + moduleValue(":LIST?", n) + ";+OK");
        }
    }
    bool moduleSwitch(const std::string& query, int n = 1)
    {
        const std::string value = moduleValue(query, n);
        return value == "1" || value == "ON";
    }
    HostRecords records() { return HostRecords(host.root().file("dev/shm/kavriData")); }
    // Whether a connection to module n holds bytes the module has not read (a stopped module
    // has a request waiting).
    bool requestWaiting(int n)
    {
        in_addr address{};
        if (::inet_pton(AF_INET, servers[n - 1]->address().c_str(), &address) != 1) return false;
        char local[32];
        std::snprintf(local, sizeof local, "%08X:%04X", address.s_addr, 6000 + n);
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // the heading
        while (std::getline(table, line)) {
            char at[64] = {};
            unsigned state = 0;
            unsigned long sendQueue = 0;
            unsigned long receiveQueue = 0;
            if (std::sscanf(line.c_str(), " %*d: %63s %*s %x %lx:%lx", at, &state, &sendQueue, &receiveQueue) == 4 &&
                local == std::string(at) && state == 1 && receiveQueue > 0)
                return true;
        }
        return false;
    }
    size_t occurrences(const std::string& text)
    {
        const std::string log = host.root().syslogText();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    }

    SdkTestHost host;
    std::unique_ptr<ModuleServer> servers[2];
    ModuleServer* server = nullptr;  // module 1
    ScpiClient client;
};

struct SwitchCase {
    const char* command;  // nullptr: no switch on
    const char* header;   // the header the recall pushes
    KavriElement tag;
};

const SwitchCase kSwitches[] = {
    {nullptr, nullptr, LDT_AM_STAT},     {":AM", ":AM", LDT_AM_STAT},        {":FM", ":FM", LDT_FM_STAT},
    {":PM", ":PM", LDT_PM_STAT},         {":PULS", ":PULSe", LDT_PULS_STAT}, {":FRSW", ":FRSWeep", LDT_FRS_STAT},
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

TEST_F(RecallTruth, AStoppedModuleEndsTheRecallAtOnceAndAResetGivesItItsBootSetupOnceItAnswers)
{
    // No full poll during the test: only the recall and the poll of a module that is not
    // live decide the live flag.
    host.environment("KAVRI_TEST_MODULE_RECEIVE_MS=3000")
        .environment("KAVRI_TEST_TEMP_PERIOD_MS=600000")
        .environment("KAVRI_TEST_DOWN_POLL_MS=200");
    start();
    ASSERT_EQ(ask(":FREQ 3e9"), kOk);
    ASSERT_EQ(ask(":SYST:SET:STOR 1"), kOk);
    ASSERT_EQ(ask(":SYST:POW:SET 1"), kOk);
    ASSERT_EQ(ask(":FREQ 2e9"), kOk);

    ASSERT_TRUE(server->process().signal(SIGSTOP));
    // The recall waits out the stopped module's 3 s: a bound well above it, however busy the machine.
    EXPECT_EQ(ask(":SYST:SET:REC 1", std::chrono::seconds(30)), kExecution);
    // The first request that got no answer ended the push.
    EXPECT_EQ(occurrences("sent: -ERR"), 1u);
    EXPECT_TRUE(host.root().loggedLine("Recall: Mod 1 not reachable, its push stopped"));
    EXPECT_EQ(records().number(1, LDT_CHAN_STAT), 0);
    // Another client is served at once afterwards.
    EXPECT_EQ(ask(":INST?"), "1;+OK");

    // While it is not live a reset is refused at once, without waiting for it.
    EXPECT_EQ(ask("*RST"), "-ERR -360, \"Communication error\"");

    // The module runs again; once a poll finds it, the reset it accepts gets it its boot setup.
    ASSERT_TRUE(server->process().signal(SIGCONT));
    ASSERT_NE(moduleValue(":FREQ?"), "<no answer>");
    ASSERT_TRUE(pollUntil([&] { return host.root().loggedLine("Module 1 answers: live"); }, 60s));
    EXPECT_EQ(ask("*RST"), kOk);
    EXPECT_EQ(records().number(1, LDT_CHAN_STAT), 1);
    EXPECT_EQ(moduleValue(":FREQ?"), "3000000000");
    EXPECT_EQ(records().number(1, LDT_FREQ), 3e9);
}

TEST_F(RecallTruth, WhatAStoppedModuleMissedIsReadBackOnceItAnswers)
{
    startPolled();
    ASSERT_EQ(ask(":FREQ 3e9;:POW -7"), kOk);
    ASSERT_EQ(ask(":SYST:SET:STOR 1"), kOk);
    ASSERT_EQ(ask(":FREQ 2e9;:POW -5"), kOk);

    ASSERT_TRUE(server->process().signal(SIGSTOP));
    // The recall waits out the stopped module's 3 s: a bound well above it, however busy the machine.
    EXPECT_EQ(ask(":SYST:SET:REC 1", std::chrono::seconds(30)), kExecution);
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

// A module that went away is read back once it answers again, whatever it was doing: the
// records then hold what it runs (after a restart, not what it ran before).
TEST_F(RecallTruth, AModuleThatRestartedIsReadBackWhetherIdleInARecallOrInAListUpload)
{
    startPolled();
    ASSERT_EQ(ask(":FREQ 2e9"), kOk);
    ASSERT_EQ(ask(":SYST:SET:STOR 1"), kOk);
    const struct {
        const char* name;
        const char* message;  // sent to the stopped module; none: it dies idle
    } cases[] = {
        {"idle", nullptr},
        {"in a recall", ":SYST:SET:REC 1"},
        {"in a list upload", ":LIST:DEL:ALL;:LIST:DEF 1,2e9,-3,0,0,0.001;:LIST:DEF 2,3e9,-4,1,0,0.001;:LIST ON"},
    };
    size_t readBacks = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ask(":OUTP ON"), kOk);
        ASSERT_EQ(ask(":FREQ 3.3e9;:POW -13"), kOk);
        ASSERT_EQ(ask(":AM 1"), kOk);
        ASSERT_EQ(records().number(1, LDT_FREQ), 3.3e9);
        if (c.message != nullptr) {
            ASSERT_TRUE(server->process().signal(SIGSTOP));
            EXPECT_EQ(ask(c.message).rfind("-ERR", 0), 0u);
        }
        kill(1);
        ASSERT_TRUE(seenDown(1));
        startAgain(1);
        ASSERT_TRUE(readBack(1, ++readBacks));
        // It runs its own start values now, and so do the records.
        EXPECT_NE(moduleValue(":FREQ?"), "3300000000");
        EXPECT_EQ(records().number(1, LDT_RF_OUT), 0);
        expectAgreement();
    }
}

// Killed while a request waits for its answer and started again at once: whatever way the
// request failed, the next short poll reads it back (no full poll comes during the test).
TEST_F(RecallTruth, AModuleKilledUnderARequestAndStartedAgainIsReadBackAtTheNextShortPoll)
{
    host.environment("KAVRI_TEST_MODULE_RECEIVE_MS=30000").environment("KAVRI_TEST_TEMP_PERIOD_MS=3600000");
    start();
    ASSERT_EQ(ask(":OUTP ON;:FREQ 3.3e9;:POW -13"), kOk);

    ASSERT_TRUE(server->process().signal(SIGSTOP));
    std::string reply;
    std::thread request([&] { reply = ask(":FREQ 2.5e9"); });
    const bool waiting = pollUntil([&] { return requestWaiting(1); }, 60s);
    kill(1);
    request.join();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(reply.rfind("-ERR", 0), 0u) << reply;
    startAgain(1);

    ASSERT_TRUE(readBack(1, 1));
    EXPECT_NE(moduleValue(":FREQ?"), "3300000000");
    EXPECT_EQ(records().number(1, LDT_RF_OUT), 0);
    expectAgreement();
}

TEST_F(RecallTruth, AResetWithAModuleStoppedRecallsTheOtherAndReadsTheStoppedOneBack)
{
    // A module's reset restores its calibrated state, which takes a while under the sanitizers.
    startPolled(2, 5000);
    ASSERT_EQ(ask(":FREQ 2e9;:INST 2;:FREQ 2e9;:INST 1"), kOk);
    ASSERT_EQ(ask(":SYST:SET:STOR 1"), kOk);
    ASSERT_EQ(ask(":SYST:POW:SET 1"), kOk);
    ASSERT_EQ(ask(":FREQ 3.3e9;:INST 2;:FREQ 3.4e9;:INST 1"), kOk);

    ASSERT_TRUE(servers[1]->process().signal(SIGSTOP));
    // The reset waits out the stopped module's 5 s: a bound well above it, however busy the machine.
    EXPECT_EQ(ask("*RST", std::chrono::seconds(30)), "-ERR -360, \"Communication error\"");
    // Module 1 reset and holds its boot setup; module 2's record is as it was.
    EXPECT_EQ(moduleValue(":FREQ?"), "2000000000");
    EXPECT_EQ(records().number(1, LDT_FREQ), 2e9);
    EXPECT_EQ(records().number(1, LDT_CHAN_STAT), 1);
    EXPECT_EQ(records().number(2, LDT_FREQ), 3.4e9);
    EXPECT_EQ(records().number(2, LDT_CHAN_STAT), 0);

    // It runs the reset it found waiting, and is then read back.
    ASSERT_TRUE(servers[1]->process().signal(SIGCONT));
    ASSERT_TRUE(readBack(2, 1));
    EXPECT_NE(moduleValue(":FREQ?", 2), "3400000000");
    expectAgreement(1);
    expectAgreement(2);
}

TEST_F(RecallTruth, ARecallMeetingAModuleThatIsNotLiveFailsAndKeepsItsRecord)
{
    startPolled();
    ASSERT_EQ(ask(":FREQ 2e9"), kOk);
    ASSERT_EQ(ask(":SYST:SET:STOR 1"), kOk);
    ASSERT_EQ(ask(":FREQ 3.3e9"), kOk);

    ASSERT_TRUE(server->process().signal(SIGSTOP));
    ASSERT_TRUE(seenDown(1));
    EXPECT_EQ(ask(":SYST:SET:REC 1"), kExecution);
    EXPECT_TRUE(host.root().loggedLine("Recall: Mod 1 not live, its record kept"));
    EXPECT_EQ(records().number(1, LDT_FREQ), 3.3e9);

    ASSERT_TRUE(server->process().signal(SIGCONT));
    ASSERT_TRUE(readBack(1, 1));
    EXPECT_EQ(moduleValue(":FREQ?"), "3300000000");
    expectAgreement();
}

TEST_F(RecallTruth, AListSwitchedOnThatTimedOutIsReadBackOnceTheModuleRanIt)
{
    startPolled();
    ASSERT_EQ(ask(":OUTP ON"), kOk);
    ASSERT_EQ(ask(":LIST:DEF 1,1e9,0,1,0,0.001"), kOk);
    ASSERT_EQ(records().number(1, LDT_LIST_STAT), 0);

    ASSERT_TRUE(server->process().signal(SIGSTOP));
    EXPECT_EQ(ask(":LIST ON"), "-ERR Receive timeout");
    EXPECT_EQ(records().number(1, LDT_LIST_STAT), 0);
    ASSERT_TRUE(server->process().signal(SIGCONT));
    ASSERT_TRUE(readBack(1, 1));
    EXPECT_EQ(moduleValue(":LIST?"), "1");
    EXPECT_EQ(records().number(1, LDT_LIST_STAT), 1);
    expectAgreement();
}

}  // namespace
