// The setup commands of a Scpi_Kavrix instance (temporary KAVRI_ROOT with the simulated host's
// factory setups, two scripted modules on a leased 127.k) beside a setup store that failed
// behind its commit mark: the store is completed before any setup file is read or written, or
// the command is refused and touches none; a reset whose boot setup it keeps back; and a
// folder sync that fails before the mark.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "instrument_sdk/ChannelElements.h"
#include "instrument_sdk/ScpiFrontEnd.h"
#include "instrument_sdk/ScpiParser.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "sim_env/sim_fail.h"
#include "support/front_end_client.h"
#include "support/stub_device.h"
#include "support/two_module_kavrix.h"
#include "testsupport/fake_module.h"
#include "testsupport/net_lease.h"
#include "testsupport/scoped_env.h"
#include "testsupport/sdk_test_host.h"
#include "testsupport/temp_root.h"

namespace {

using namespace kavri::testsupport;

constexpr const char* kMark = "home/kavri/orvak/preset/setup-store.mark";

class SetupStoreGate : public sdk_test::TwoModuleKavrix {
protected:
    void SetUp() override
    {
        TwoModuleKavrix::SetUp();
        if (HasFatalFailure()) return;
        for (const auto& module : modules) ASSERT_TRUE(module->start());
        kavri::resetSimFailureCounts();
    }

    // A new instance with both modules live, loaded from boot setup `boot`.
    void load(int boot = 0)
    {
        kavrix.reset();
        kavrix = std::make_unique<Scpi_Kavrix>();
        kavrix->setNumberofChannels(2);
        kavrix->wait_for_channels_ready(2, 2);
        ASSERT_EQ(kavrix->load_database(boot), ERR_OK);
    }

    // Both records' frequency, set through the records as a client's setting would leave them.
    void tune(const std::string& hz)
    {
        for (int ch : {1, 2}) ASSERT_EQ(kavrix->update_db(ch, LDT_FREQ, hz.c_str(), hz.size() + 1), ERR_OK);
    }
    std::vector<std::string> recordFrequencies() const
    {
        std::vector<std::string> result;
        for (int ch : {1, 2}) result.push_back(frequency(kavrix->get_channelDB(ch)));
        return result;
    }
    // The frequency each channel's file of setup `index` holds ("<none>" without a file).
    std::vector<std::string> fileFrequencies(int index) const
    {
        std::vector<std::string> result;
        for (int ch : {1, 2}) {
            KAVRI_CONFIG cfg;
            std::memset(&cfg, 0, sizeof cfg);
            const bool loaded = KavriData().init_cmd_config(root.file(preset(ch, index)).c_str(), &cfg) == 0;
            result.push_back(loaded ? frequency(reinterpret_cast<const uint8_t*>(&cfg)) : "<none>");
        }
        return result;
    }
    static std::string frequency(const uint8_t* record)
    {
        char buffer[64] = {};
        if (record == nullptr || !format_element_value(record, KavriData::kavriMap[LDT_FREQ], buffer, sizeof buffer))
            return "<none>";
        return buffer;
    }
    static std::string preset(int ch, int index)
    {
        return "home/kavri/orvak/preset/" + std::to_string(ch) + "/preset-" + std::to_string(index) + ".json";
    }
    // Stores setup 2 at 1 GHz, then tries to store it at 2 GHz with channel 2's rename failing:
    // the files are left mixed behind the mark.
    void leaveAMarkStanding()
    {
        tune("1e9");
        ASSERT_EQ(kavrix->database_store(2), ERR_OK);
        tune("2e9");
        kavri::resetSimFailureCounts("setup");
        {
            const ScopedEnv fail("KAVRI_SIM_FAIL", "setup:rename:2");
            EXPECT_EQ(kavrix->database_store(2), ERR_FAILED);
        }
        EXPECT_TRUE(root.loggedLine("Setup 2 not stored yet: the store will be completed before the next setup "
                                    "command or at the next start"));
        ASSERT_TRUE(root.exists(kMark));
        ASSERT_EQ(fileFrequencies(2), (std::vector<std::string>{"2000000000", "1000000000"}));
    }

    ScopedEnv noFailures{"KAVRI_SIM_FAIL", nullptr};
};

TEST_F(SetupStoreGate, EverySetupCommandCompletesAStandingStoreFirstOrIsRefusedAndTouchesNoFile)
{
    load();
    leaveAMarkStanding();
    tune("3e9");
    {
        const ScopedEnv stillFailing("KAVRI_SIM_FAIL", "setup:rename");
        const struct {
            const char* what;
            int (Scpi_Kavrix::*run)(int);
            int index;
        } commands[] = {
            {"store of another setup", &Scpi_Kavrix::database_store, 3},
            {"store of the same setup", &Scpi_Kavrix::database_store, 2},
            {"recall", &Scpi_Kavrix::database_recall, 2},
            {"clear", &Scpi_Kavrix::database_clear, 2},
        };
        for (const auto& c : commands) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(((*kavrix).*c.run)(c.index), ERR_SETUP_STORE_STANDING);
            EXPECT_TRUE(root.loggedLine("Setup " + std::to_string(c.index) +
                                        ": command refused, a setup store left standing cannot be completed"));
            EXPECT_TRUE(root.exists(kMark));
            EXPECT_EQ(fileFrequencies(2), (std::vector<std::string>{"2000000000", "1000000000"}));
            EXPECT_EQ(fileFrequencies(3), (std::vector<std::string>{"<none>", "<none>"}));
            EXPECT_EQ(recordFrequencies(), (std::vector<std::string>{"3000000000", "3000000000"}));
        }
    }
    // Once the rename goes through, the recall completes the store and reads it whole.
    EXPECT_EQ(kavrix->database_recall(2), ERR_OK);
    EXPECT_TRUE(root.logged("Setup store left by a failure completed: 1 file(s) renamed"));
    EXPECT_FALSE(root.exists(kMark));
    EXPECT_EQ(recordFrequencies(), (std::vector<std::string>{"2000000000", "2000000000"}));
    EXPECT_EQ(kavri::testsupport::folderNames(root.file("home/kavri/orvak/preset/2")),
              (std::set<std::string>{"preset-2.json"}));
}

// The modules take the reset but the boot setup cannot follow: their records are read back
// from them, so a store once the fault is gone saves what they run, not what they ran before.
TEST_F(SetupStoreGate, AResetWhoseSetupIsRefusedReadsBackWhatTheModulesRun)
{
    load();
    leaveAMarkStanding();
    tune("3e9");
    sdk_test::StubDevice device;
    OrvakElec::Kavri::ScpiFrontEnd frontEnd{scpi_commands, {"Maker", "Model", "Serial", "1.0"}};
    frontEnd.record().ptrParser = kavrix.get();
    frontEnd.record().ptrDevice = static_cast<OrvakElec::Kavri::IKavriDeviceManager*>(&device);
    sdk_test::FrontEndClient client;
    ASSERT_TRUE(client.open(frontEnd));
    // What a module runs after its reset.
    for (const auto& module : modules) module->answer(":FREQuency?", "500000000;+OK\r\n");
    {
        const ScopedEnv stillFailing("KAVRI_SIM_FAIL", "setup:rename");
        EXPECT_EQ(client.ask("*RST\n"), "-ERR -200, \"Execution error\"");
        EXPECT_TRUE(root.loggedLine("Setup 0: command refused, a setup store left standing cannot be completed"));
        for (const auto& module : modules) EXPECT_EQ(module->received().back(), "*RST\r\n");
        for (int ch : {1, 2}) EXPECT_TRUE(kavrix->readBackPending(ch)) << ch;
    }
    // Their next poll reads them back.
    kavrix->getTempKavriXForAlltheChannel(2);
    EXPECT_EQ(recordFrequencies(), (std::vector<std::string>{"500000000", "500000000"}));
    EXPECT_EQ(client.ask(":SYST:SET:STOR 3\n"), "+OK");
    EXPECT_FALSE(root.exists(kMark));
    EXPECT_EQ(fileFrequencies(3), (std::vector<std::string>{"500000000", "500000000"}));
}

TEST_F(SetupStoreGate, AClearAfterTheCompletionStaysCleared)
{
    load();
    leaveAMarkStanding();
    EXPECT_EQ(kavrix->database_clear(2), ERR_OK);
    EXPECT_EQ(fileFrequencies(2), (std::vector<std::string>{"<none>", "<none>"}));
    load();  // the next start brings nothing back
    EXPECT_EQ(fileFrequencies(2), (std::vector<std::string>{"<none>", "<none>"}));
    EXPECT_FALSE(root.exists(kMark));
}

TEST_F(SetupStoreGate, AStartThatCannotCompleteTheStoreLoadsTheFactorySetupAndSaysSo)
{
    load();
    leaveAMarkStanding();
    kavrix.reset();
    {
        const ScopedEnv stillFailing("KAVRI_SIM_FAIL", "setup:rename");
        load(2);
    }
    EXPECT_TRUE(root.loggedLine("Setup store not completed at start: it is retried before the next setup command"));
    EXPECT_TRUE(root.loggedLine("Boot setup 2 not read, loading factory setup 0"));
    EXPECT_EQ(kavrix->getDefaultBootCfg(), 0);
    EXPECT_TRUE(root.exists(kMark));
    EXPECT_EQ(kavrix->database_recall(2), ERR_OK);
    EXPECT_EQ(recordFrequencies(), (std::vector<std::string>{"2000000000", "2000000000"}));
}

// A pending file whose folder cannot be synced may be lost in a crash that keeps a later mark:
// the store fails before its mark and leaves the previous setup as it was.
TEST_F(SetupStoreGate, APendingFileWhoseFolderSyncFailsFailsTheStoreBeforeItsMark)
{
    load();
    tune("1e9");
    ASSERT_EQ(kavrix->database_store(2), ERR_OK);
    tune("2e9");
    kavri::resetSimFailureCounts("replace");
    {
        const ScopedEnv fail("KAVRI_SIM_FAIL", "replace:folder-fsync:2");  // channel 2's file
        EXPECT_EQ(kavrix->database_store(2), ERR_FAILED);
    }
    EXPECT_TRUE(root.loggedLine("Store failed: Mod 2, Index 2"));
    EXPECT_TRUE(root.loggedLine("Setup 2 not stored: the previous one stays"));
    EXPECT_FALSE(root.exists(kMark));
    EXPECT_EQ(fileFrequencies(2), (std::vector<std::string>{"1000000000", "1000000000"}));
    for (int ch : {1, 2})
        EXPECT_EQ(kavri::testsupport::folderNames(root.file("home/kavri/orvak/preset/" + std::to_string(ch))),
                  (std::set<std::string>{"preset-2.json"}))
            << ch;
}

}  // namespace
