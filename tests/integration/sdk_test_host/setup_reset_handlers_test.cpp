// Setups, boot setup, reset, self-test and module test through sdk_test_host on a leased
// 127.k: before scripted modules (what each module hears, the files of the setups, the test
// device's journal) and before two real module_scpi_server processes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_modules_host.h"
#include "testsupport/module_server.h"
#include "testsupport/scpi_client.h"
#include "testsupport/sim_net_links.h"

namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;
using Behaviour = FakeModule::Behaviour;

constexpr const char* kOk = "+OK";
constexpr const char* kNotAllowed = "-ERR -108, \"Parameter not allowed\"";
constexpr const char* kExecution = "-ERR -200, \"Execution error\"";
constexpr const char* kCommunication = "-ERR -360, \"Communication error\"";
// What a recall pushes to each live module: 32 parameters, then 7 switches.
constexpr size_t kSetupLines = 39;

class HostSetupsAndReset : public FakeModulesHost {
protected:
    // The messages module n received since the last call, in order.
    std::vector<std::string> heard(int n)
    {
        const std::vector<std::string> all = module(n).received();
        std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(m_seen[n], all.size())), all.end());
        m_seen[n] = all.size();
        return fresh;
    }
    void forget() { heard(1), heard(2); }
    static std::string preset(int ch, int index)
    {
        return "home/kavri/orvak/preset/" + std::to_string(ch) + "/preset-" + std::to_string(index) + ".json";
    }
    std::set<std::string> presets(int ch)
    {
        return folderNames(host.root().file("home/kavri/orvak/preset/" + std::to_string(ch)));
    }
    // The device's channel selections and channel switches since line `from`.
    std::vector<std::string> rfJournal(size_t from)
    {
        std::vector<std::string> lines;
        for (const std::string& line : journal(from))
            if (line.rfind("SetSelectChannel", 0) == 0 || line.rfind("SetChannelSwitch", 0) == 0) lines.push_back(line);
        return lines;
    }
    // Both modules' board links, so the start-up's link test passes.
    void linkBothModules()
    {
        for (int n : {1, 2})
            ASSERT_TRUE(
                writeSimNetLink(host.root(), {"usb" + std::to_string(n - 1), "1-1." + std::to_string(n) + ":1.0",
                                              "rndis_host", host.subnet().address(6 + n, 2)}));
    }

    // "*TST?" once the temperature poll has failed the continuous link test.
    std::string reportOnceTheLinkTestFails()
    {
        std::string report;
        EXPECT_TRUE(pollUntil(
            [&] {
                report = ask("*TST?");
                return report.find("CBIT,MODULES test") != std::string::npos;
            },
            30s))
            << report;
        return report;
    }

private:
    size_t m_seen[5] = {};
};

TEST_F(HostSetupsAndReset, SetupNumbersOutsideTheirRangeWriteNothing)
{
    start(2);
    forget();
    const struct {
        const char* message;
        const char* reply;
    } cases[] = {
        {":SYST:SET:STOR 0", kNotAllowed},
        {":SYST:SET:STOR 6", kNotAllowed},
        {":SYST:SET:STOR 4294967295", kNotAllowed},
        {":SYST:SET:CLE 0", kNotAllowed},
        {":SYST:SET:REC 6", kNotAllowed},
        {":SYST:SET:REC 4294967295", kNotAllowed},
        {":SYST:SET:STOR", "-ERR -109, \"Missing parameter\""},
        {":SYST:SET:CLE five", "-ERR -104, \"Data type error\""},
    };
    for (const auto& c : cases) EXPECT_EQ(ask(c.message), c.reply) << c.message;
    EXPECT_TRUE(presets(1).empty());
    EXPECT_TRUE(presets(2).empty());
    EXPECT_TRUE(heard(1).empty());
    EXPECT_TRUE(heard(2).empty());
    EXPECT_TRUE(logged("KavriX_DBStore: Failed to retrieve a mandatory setup configuration number parameter"));
    EXPECT_TRUE(logged("KavriX_DBClear: Failed to retrieve a mandatory parameter 0"));

    // The factory setup is recalled into both modules.
    EXPECT_EQ(ask(":SYST:SET:REC 0"), kOk);
    EXPECT_EQ(heard(1).size(), kSetupLines);
    EXPECT_EQ(heard(2).size(), kSetupLines);
}

TEST_F(HostSetupsAndReset, StoreRecallAndClearReachTheSetupFiles)
{
    start(2);
    ASSERT_EQ(ask(":SYST:SET:STOR 3"), kOk);
    for (int ch : {1, 2}) EXPECT_EQ(presets(ch), (std::set<std::string>{"preset-3.json"}));
    const std::string stored = host.root().readFile(preset(2, 3));
    EXPECT_NE(stored.find("\"SetupNo\""), std::string::npos);

    // Module 2's copy goes with another frequency; the recall pushes what the files say.
    const std::string frequency = "\"Frequency\":\t1000000000,";
    const size_t at = stored.find(frequency);
    ASSERT_NE(at, std::string::npos);
    std::string changed = stored;
    changed.replace(at, frequency.size(), "\"Frequency\":\t3000000000,");
    ASSERT_TRUE(host.root().writeFile(preset(2, 3), changed));
    forget();
    EXPECT_EQ(ask(":SYST:SET:REC 3"), kOk);
    const std::vector<std::string> first = heard(1), second = heard(2);
    ASSERT_EQ(first.size(), kSetupLines);
    ASSERT_EQ(second.size(), kSetupLines);
    EXPECT_EQ(first[7], ":FREQuency 1000000000\r\n");
    EXPECT_EQ(second[7], ":FREQuency 3000000000\r\n");

    EXPECT_EQ(ask(":SYST:SET:CLE 3"), kOk);
    EXPECT_TRUE(presets(1).empty());
    EXPECT_TRUE(presets(2).empty());
    // Nothing left to recall: the records and the modules stay as they were.
    EXPECT_EQ(ask(":SYST:SET:REC 3"), kExecution);
    EXPECT_TRUE(heard(1).empty());
    EXPECT_TRUE(heard(2).empty());
}

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// The text of `json` with the value of `key` replaced; empty when the key is not there.
std::string withValue(std::string json, const std::string& key, const std::string& value)
{
    const std::string name = "\"" + key + "\":";
    const size_t at = json.find(name);
    if (at == std::string::npos) return "";
    const size_t start = json.find_first_not_of(" \t", at + name.size());
    const size_t end = json.find_first_of(",\n}", start);
    if (start == std::string::npos || end == std::string::npos) return "";
    return json.replace(start, end - start, value);
}

// An element of the wrong type in a setup file: the other elements are recalled and pushed as
// ever, the element keeps its value, and the recall is not answered as done.
TEST_F(HostSetupsAndReset, RecallOfAnElementOfTheWrongTypeIsAnExecutionError)
{
    start(2);
    ASSERT_EQ(ask(":SYST:SET:STOR 3"), kOk);
    const std::string stored = withValue(host.root().readFile(preset(2, 3)), "Frequency", "3000000000");
    ASSERT_FALSE(stored.empty());
    const std::string skip = "[cJSON_Deserialize] \"Power\" is not a finite number; skipped, member unchanged";
    for (const char* wrong : {"\"abc\"", "[1, 2]"}) {
        SCOPED_TRACE(wrong);
        const std::string changed = withValue(stored, "Power", wrong);
        ASSERT_FALSE(changed.empty());
        ASSERT_TRUE(host.root().writeFile(preset(2, 3), changed));
        const size_t skips = occurrences(host.root().syslogText(), skip);
        forget();
        EXPECT_EQ(ask(":SYST:SET:REC 3"), kExecution);
        const std::vector<std::string> first = heard(1), second = heard(2);
        ASSERT_EQ(first.size(), kSetupLines);
        ASSERT_EQ(second.size(), kSetupLines);
        EXPECT_EQ(second[7], ":FREQuency 3000000000\r\n");
        EXPECT_EQ(second[8].rfind(":POWer ", 0), 0u) << second[8];
        EXPECT_EQ(second[8], first[8]);
        EXPECT_EQ(occurrences(host.root().syslogText(), skip), skips + 1);
        EXPECT_TRUE(logged("Recall: Mod 2, 1 element(s) of setup 3 skipped, of the wrong type"));
    }
    // The file whole again: the recall is done.
    ASSERT_TRUE(host.root().writeFile(preset(2, 3), stored));
    EXPECT_EQ(ask(":SYST:SET:REC 3"), kOk);
}

// A store whose renames fail behind its commit mark: every setup command is refused and touches
// no setup file, nothing is pushed, until the store is completed (here by the next start).
TEST_F(HostSetupsAndReset, AStoreLeftBehindItsMarkHoldsEverySetupCommandUntilItIsCompleted)
{
    host.environment("KAVRI_SIM_FAIL=setup:rename");
    start(2);
    EXPECT_EQ(ask(":SYST:SET:STOR 3"), kExecution);
    EXPECT_TRUE(logged("Setup 3 not stored yet: the store will be completed before the next setup command or at "
                       "the next start"));
    forget();
    for (const char* message : {":SYST:SET:REC 3", ":SYST:SET:CLE 3", ":SYST:SET:STOR 4", ":SYST:SET:REC 0"})
        EXPECT_EQ(ask(message), kExecution) << message;
    EXPECT_TRUE(logged("Setup 0: command refused, a setup store left standing cannot be completed"));
    EXPECT_TRUE(heard(1).empty());
    EXPECT_TRUE(heard(2).empty());
    for (int ch : {1, 2}) EXPECT_EQ(presets(ch), (std::set<std::string>{"preset-3.json.pending"})) << ch;

    host.environment("KAVRI_SIM_FAIL=");
    restart();
    EXPECT_TRUE(logged("Setup store interrupted by a restart completed: 2 file(s) renamed"));
    EXPECT_EQ(ask(":SYST:SET:REC 3"), kOk);
    for (int ch : {1, 2}) EXPECT_EQ(presets(ch), (std::set<std::string>{"preset-3.json"})) << ch;
}

TEST_F(HostSetupsAndReset, BootSetupNeedsItsFilesAndIsPersistedAtOnce)
{
    start(2);
    EXPECT_EQ(ask(":SYST:POW:SET?"), "0;+OK");
    const char* const kNotFound = "-ERR -256, \"File name not found\"";
    EXPECT_EQ(ask(":SYST:POW:SET 7"), kNotFound);
    EXPECT_EQ(ask(":SYST:POW:SET 4294967295"), kNotFound);
    // Module 2 lacks setup 2.
    ASSERT_TRUE(host.root().writeFile(preset(1, 2), host.root().readFile("home/kavri/orvak/json/ch1.json")));
    EXPECT_EQ(ask(":SYST:POW:SET 2"), kNotFound);
    EXPECT_EQ(ask(":SYST:POW:SET?"), "0;+OK");

    ASSERT_TRUE(host.root().writeFile(preset(2, 2), host.root().readFile("home/kavri/orvak/json/ch2.json")));
    EXPECT_EQ(ask(":SYST:POW:SET 2"), kOk);
    EXPECT_EQ(ask(":SYST:POW:SET?"), "2;+OK");
    restart();
    EXPECT_EQ(ask(":SYST:POW:SET?"), "2;+OK");
    EXPECT_TRUE(host.root().loggedLine("boot setup configured 2, in force 2"));
}

TEST_F(HostSetupsAndReset, ResetRecallsTheBootSetupAndRestoresEachRfPath)
{
    start(2);
    // Setup 1 holds channel 2's output on (stored with the power-on restore), and is the boot setup.
    ASSERT_EQ(ask(":OUTP:REST:MODE AUTO"), kOk);
    ASSERT_EQ(ask(":INST 2"), kOk);
    ASSERT_EQ(ask(":OUTP ON"), kOk);
    ASSERT_EQ(ask(":SYST:SET:STOR 1"), kOk);
    ASSERT_EQ(ask(":SYST:POW:SET 1"), kOk);
    ASSERT_EQ(ask(":OUTP OFF"), kOk);
    ASSERT_EQ(records().number(2, LDT_RF_OUT), 0);
    forget();
    const size_t mark = journal().size();

    EXPECT_EQ(ask("*RST"), kOk);
    for (int n : {1, 2}) {
        SCOPED_TRACE("module " + std::to_string(n));
        const std::vector<std::string> lines = heard(n);
        ASSERT_EQ(lines.size(), 1 + kSetupLines);
        EXPECT_EQ(lines[0], "*RST\r\n");
        EXPECT_EQ(lines[33], n == 2 ? ":OUTPut ON\r\n" : ":OUTPut OFF\r\n");
    }
    EXPECT_EQ(records().number(2, LDT_RF_OUT), 1);
    // Each channel selected and switched in one device call.
    EXPECT_EQ(rfJournal(mark),
              (std::vector<std::string>{"SetChannelSwitch 1 RFOutput 0", "SetChannelSwitch 2 RFOutput 1"}));
    EXPECT_EQ(ask(":INST?"), "2;+OK");
}

TEST_F(HostSetupsAndReset, ResetWithAModuleDownRecallsTheOthersAndKeepsItsRecord)
{
    start(2);
    ASSERT_TRUE(records().plant(1, LDT_TRG_SRC, "stale"));
    ASSERT_TRUE(records().plant(2, LDT_TRG_SRC, "kept"));
    module(2).stop();
    forget();
    const size_t mark = journal().size();
    EXPECT_EQ(ask("*RST"), kCommunication);
    EXPECT_TRUE(logged("KavriX_Reset: -ERR Unable to connect"));
    // Module 1 reset, so it gets its boot setup; module 2's record waits for its read-back.
    const std::vector<std::string> first = heard(1);
    ASSERT_EQ(first.size(), 1 + kSetupLines);
    EXPECT_EQ(first[0], "*RST\r\n");
    EXPECT_NE(records().text(1, LDT_TRG_SRC), "stale");
    EXPECT_EQ(records().number(1, LDT_CHAN_STAT), 1);
    EXPECT_EQ(records().text(2, LDT_TRG_SRC), "kept");
    EXPECT_EQ(records().number(2, LDT_CHAN_STAT), 0);
    // Each host RF path follows its record.
    EXPECT_EQ(rfJournal(mark),
              (std::vector<std::string>{"SetChannelSwitch 1 RFOutput 0", "SetChannelSwitch 2 RFOutput 0"}));
}

TEST_F(HostSetupsAndReset, SelfTestSucceedsWhateverTheModulesAnswer)
{
    host.environment("KAVRI_TEST_MODULE_RECEIVE_MS=1000");
    start(2);
    module(2).behaviour(Behaviour::Silent);
    forget();
    EXPECT_EQ(ask("*TST"), kOk);
    EXPECT_EQ(heard(1), (std::vector<std::string>{"*TST\r\n"}));
    EXPECT_EQ(heard(2), (std::vector<std::string>{"*TST\r\n"}));
    EXPECT_TRUE(logged("KavriX_runRPIbit: module 1: -ERR Receive timeout"));
    EXPECT_FALSE(logged("KavriX_runRPIbit: module 0:"));
}

TEST_F(HostSetupsAndReset, SelfTestReportListsTheHostsFailedTests)
{
    linkBothModules();
    host.environment("KAVRI_TEST_MODULE_RECEIVE_MS=1000").environment("KAVRI_TEST_TEMP_PERIOD_MS=200");
    start(2);
    EXPECT_EQ(ask("*TST?"), "0 Failures;+OK");

    // Module 2 stops answering the temperature poll.
    module(2).behaviour(Behaviour::Silent);
    const std::string report = reportOnceTheLinkTestFails();
    // Module 2's link is up, its answer missing.
    EXPECT_EQ(report, "CBIT,MODULES test,Fail,192;1 Failures;+OK");
}

TEST_F(HostSetupsAndReset, PowerUpFailuresComeBeforeContinuousOnes)
{
    // No board links: the start-up's link test fails; module 2 then stays silent in the poll.
    host.environment("KAVRI_TEST_MODULE_RECEIVE_MS=1000").environment("KAVRI_TEST_TEMP_PERIOD_MS=200");
    start(2);
    module(2).behaviour(Behaviour::Silent);
    const std::string report = reportOnceTheLinkTestFails();
    EXPECT_EQ(report, "PBIT,MODULES test,Fail,0;CBIT,MODULES test,Fail,208;2 Failures;+OK");
}

TEST_F(HostSetupsAndReset, ModuleTestRelaysOneModulesList)
{
    start(2);
    module(1).answer("*TST?", "CBIT,FPGA test,Fail,3;1 Failures;+OK\r\n");
    forget();
    for (const char* message : {":SYST:MOD:TEST? 3", ":SYST:MOD:TEST? 0"})
        EXPECT_EQ(ask(message), "-ERR -400, \"Query error\"") << message;
    EXPECT_TRUE(heard(1).empty());
    EXPECT_TRUE(heard(2).empty());
    EXPECT_TRUE(logged("KavriX_getModuleBitResult: illegal module 3 requested"));

    EXPECT_EQ(ask(":SYST:MOD:TEST? 1"), "CBIT,FPGA test,Fail,3;1 Failures;+OK");
    EXPECT_EQ(heard(1), (std::vector<std::string>{"*TST?\r\n"}));
    module(2).stop();
    EXPECT_EQ(ask(":SYST:MOD:TEST? 2"), kCommunication);
}

// Two real module servers behind the host.
class HostWithModuleServers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.valid());
        for (int n : {1, 2}) {
            servers[n - 1] = std::make_unique<ModuleServer>(host.subnet(), n);
            // Calibrated, so that the reset's restore of the stored settings is accepted.
            servers[n - 1]->module().sampleCalibration();
            ASSERT_TRUE(servers[n - 1]->start()) << servers[n - 1]->errorText();
        }
        ASSERT_TRUE(host.modules(2).moduleWait(60).start()) << host.errorText();
        ASSERT_TRUE(host.connect(client)) << client.errorText();
    }

    SdkTestHost host;
    std::unique_ptr<ModuleServer> servers[2];
    ScpiClient client;
};

TEST_F(HostWithModuleServers, ResetAndSelfTestReachBothModules)
{
    EXPECT_EQ(ask(client, "*RST\n"), kOk);
    EXPECT_EQ(ask(client, "*TST\n"), kOk);
    ScpiClient direct;
    ASSERT_TRUE(servers[1]->connect(direct)) << direct.errorText();
    const std::string own = ask(direct, "*TST?\n");
    ASSERT_GE(own.size(), 4u);
    EXPECT_EQ(ask(client, ":SYST:MOD:TEST? 2\n"), own);

    // Each module tells what it received and that it reset its board.
    for (auto& server : servers) {
        ASSERT_TRUE(server->stop().exited);
        const std::string output = server->process().stdoutText();
        EXPECT_NE(output.find("len:0006 *RST"), std::string::npos) << output;
        EXPECT_NE(output.find("**** RESET *****"), std::string::npos) << output;
        EXPECT_NE(output.find("len:0006 *TST"), std::string::npos) << output;
    }
}

}  // namespace
