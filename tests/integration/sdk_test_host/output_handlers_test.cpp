// RF output, trigger and operating modes through sdk_test_host before scripted modules: the
// module hears the setting first, and only once it accepted do the selected channel's record
// and the test device follow; host-only modes read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_modules_host.h"

namespace {

using namespace kavri::testsupport;

// The host's own acceptance reply; every reply from `ask` is compared without a line end, while
// the fake module's answers carry "\r\n".
constexpr const char* kOk = "+OK";
// What the client gets when the module refused a forwarded setting or could not be reached: the
// module's own refusal text does not reach the client and goes only to the log, as the refusal
// case below checks.
constexpr const char* kModuleError = "-ERR -360, \"Communication error\"";

// Adds a per-module read cursor over the fake module's received messages, so each test checks only
// what a module heard after a chosen point.
class HostOutput : public FakeModulesHost {
protected:
    // The messages module n received since the last call, in order.
    std::vector<std::string> heard(int n)
    {
        std::vector<std::string> all;
        for (const std::string& connection : module(n).received()) all.push_back(connection);
        // Skips what was already seen: with 3 seen and 5 received, the last 2 come back; the min
        // keeps the start at the end, never past it, when fewer messages exist than were seen.
        std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(m_seen[n], all.size())), all.end());
        // Moves the cursor to the end so the next call sees only later messages.
        m_seen[n] = all.size();
        return fresh;
    }
    // Marks a point: everything heard so far is dropped from later checks.
    void forget(int n) { heard(n); }

private:
    // Indexed directly by module number, so slot 0 stays unused and module numbers up to 4 fit.
    size_t m_seen[5] = {};
};

TEST_F(HostOutput, AcceptedOutputSwitchFollowsOnTheSelectedChannel)
{
    // Channel 2 is selected and both cursors are reset, so the checks below see only the output
    // switch and not start-up or the selection.
    start(2);
    ASSERT_EQ(ask(":INST 2"), kOk);
    forget(1);
    forget(2);
    // journal(mark) returns only the device calls logged after this point.
    const size_t mark = journal().size();
    EXPECT_EQ(ask(":OUTP ON"), kOk);
    EXPECT_EQ(heard(2), (std::vector<std::string>{":OUTP ON\r\n"}));
    EXPECT_TRUE(heard(1).empty());
    EXPECT_EQ(records().number(2, LDT_RF_OUT), 1);
    EXPECT_EQ(records().number(1, LDT_RF_OUT), 0);
    EXPECT_EQ(journal(mark), (std::vector<std::string>{"SetChannelSwitch 2 RFOutput 1"}));

    // The long header goes out in its short form, as ":OUTP OFF".
    EXPECT_EQ(ask(":OUTPut:STATe OFF"), kOk);
    EXPECT_EQ(heard(2), (std::vector<std::string>{":OUTP OFF\r\n"}));
    EXPECT_EQ(records().number(2, LDT_RF_OUT), 0);
}

TEST_F(HostOutput, RefusingOrMissingModuleChangesNothingOnTheHost)
{
    start(1);
    // The module refuses the switch; planted texts show later that nothing on the host overwrote
    // these records.
    module(1).answer(":OUTP", "-ERR -221, \"Settings conflict\"\r\n");
    ASSERT_TRUE(records().plant(1, LDT_TRG_SRC, "stale"));
    ASSERT_TRUE(records().plant(1, LDT_AM_SRC, "stale"));
    const size_t mark = journal().size();
    EXPECT_EQ(ask(":OUTP ON"), kModuleError);
    EXPECT_EQ(records().number(1, LDT_RF_OUT), 0);
    EXPECT_TRUE(logged("KavriX_setOutputOnOff: -ERR -221, \"Settings conflict\""));

    // With the module stopped, every forwarded setting and the output query fail alike; no record
    // changes and no device call is journalled for either the refusal or the outage.
    module(1).stop();
    EXPECT_EQ(ask(":OUTP ON"), kModuleError);
    EXPECT_EQ(ask(":AM:SOUR EXT"), kModuleError);
    EXPECT_EQ(ask(":TRIG:SOUR BUS"), kModuleError);
    EXPECT_EQ(ask(":OUTP?"), kModuleError);
    EXPECT_EQ(records().number(1, LDT_RF_OUT), 0);
    EXPECT_EQ(records().text(1, LDT_TRG_SRC), "stale");
    EXPECT_EQ(records().text(1, LDT_AM_SRC), "stale");
    EXPECT_TRUE(journal(mark).empty());
    EXPECT_TRUE(logged("KavriX_setOutputOnOff: -ERR Unable to connect"));
}

TEST_F(HostOutput, OutputQueryAlignsReplyRecordAndDevice)
{
    start(1);
    // For each state, the module's reply passes through verbatim, the record takes it as a number
    // ("1" gives 1) and the device call carries the same digit.
    for (const char* state : {"1", "0"}) {
        SCOPED_TRACE(state);
        module(1).answer(":OUTP?", std::string(state) + ";+OK\r\n");
        forget(1);
        const size_t mark = journal().size();
        EXPECT_EQ(ask(":OUTP?"), std::string(state) + ";+OK");
        EXPECT_EQ(heard(1), (std::vector<std::string>{":OUTP?\r\n"}));
        EXPECT_EQ(records().number(1, LDT_RF_OUT), std::stod(state));
        EXPECT_EQ(journal(mark), (std::vector<std::string>{std::string("SetChannelSwitch 1 RFOutput ") + state}));
    }
}

TEST_F(HostOutput, SourcesGoOutAsTheListSpellsThem)
{
    start(1);
    ASSERT_TRUE(records().plant(1, LDT_TRG_SRC, "stale"));
    // Each case gives the message, the long spelling the module hears, the element, the stored
    // text and the device calls expected. Case does not matter ("tim" becomes "TIMer"); trigger
    // sources make no device call, while AM and FM sources do, with EXTernal as 1 and INTernal as
    // 0.
    const struct {
        const char* message;
        const char* sent;
        KavriElement element;
        const char* stored;
        std::vector<std::string> device;
    } cases[] = {
        {":TRIG:SOUR tim", ":TRIGger:SOURce TIMer\r\n", LDT_TRG_SRC, "TIMer", {}},
        {":TRIGger:SOURce EXT", ":TRIGger:SOURce EXTernal\r\n", LDT_TRG_SRC, "EXTernal", {}},
        {":TRIG:SOUR SPI", ":TRIGger:SOURce SPI\r\n", LDT_TRG_SRC, "SPI", {}},
        {":AM:SOUR EXT",
         ":AM:SOURce EXTernal\r\n",
         LDT_AM_SRC,
         "EXTernal",
         {"SetChannelSwitch 1 AMModulationSource 1"}},
        {":SOUR:FM:SOUR internal",
         ":FM:SOURce INTernal\r\n",
         LDT_FM_SRC,
         "INTernal",
         {"SetChannelSwitch 1 FMModulationSource 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        forget(1);
        const size_t mark = journal().size();
        EXPECT_EQ(ask(c.message), kOk);
        EXPECT_EQ(heard(1), (std::vector<std::string>{c.sent}));
        EXPECT_EQ(records().text(1, c.element), c.stored);
        EXPECT_EQ(journal(mark), c.device);
    }
    // A word outside the list reaches nobody.
    forget(1);
    EXPECT_EQ(ask(":TRIG:SOUR IMMediate"), "-ERR -224, \"Illegal parameter value\"");
    EXPECT_TRUE(heard(1).empty());
    // The record keeps "SPI", the last accepted case.
    EXPECT_EQ(records().text(1, LDT_TRG_SRC), "SPI");
    EXPECT_TRUE(logged("KavriX_setTriggerSource: Failed to retrieve a mandatory clk source parameter"));
}

// On two modules: a coupling naming channel 3 or 4 is refused before the device hears of it.
TEST_F(HostOutput, CouplingIsHostHardwareOnlyAndNamesInstalledChannels)
{
    // Coupling is kept on the host only: it reads back NONE at start and neither module ever hears
    // it.
    start(2);
    EXPECT_EQ(ask(":TRIG:COUP?"), "NONE;+OK");
    const char* const notInstalled = "-ERR -222, \"Data out of range\"";
    // ALL journals 4, "0" and NONE journal 0, "2" journals 1; "3" and "4" are refused on two
    // modules and the read-back keeps the earlier value.
    const struct {
        const char* word;
        const char* reply;
        const char* readBack;
        std::vector<std::string> journalled;
    } cases[] = {{"ALL", kOk, "ALL", {"SetTriggerCouple 2 4"}},
                 {"0", kOk, "NONE", {"SetTriggerCouple 2 0"}},
                 {"2", kOk, "2", {"SetTriggerCouple 2 1"}},
                 {"3", notInstalled, "2", {}},
                 {"4", notInstalled, "2", {}},
                 {"NONE", kOk, "NONE", {"SetTriggerCouple 2 0"}},
                 {"4", notInstalled, "NONE", {}}};
    forget(1);
    forget(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const size_t mark = journal().size();
        EXPECT_EQ(ask(std::string(":TRIG:COUP ") + c.word), c.reply);
        EXPECT_EQ(ask(":TRIG:COUP?"), std::string(c.readBack) + ";+OK");
        EXPECT_EQ(journal(mark), c.journalled);
    }
    EXPECT_TRUE(heard(1).empty());
    EXPECT_TRUE(heard(2).empty());
    EXPECT_TRUE(logged("KavriX_setTriggerCoupling: channel 4 is not installed (2 modules)"));
    // "1" is refused as an illegal value, not as out of range, and the coupling stays NONE.
    EXPECT_EQ(ask(":TRIG:COUP 1"), "-ERR -224, \"Illegal parameter value\"");
    EXPECT_EQ(ask(":TRIG:COUP?"), "NONE;+OK");
}

TEST_F(HostOutput, RefusedCouplingKeepsTheOldOne)
{
    // Set before start, so the host runs with the device's SetTriggerCouple failing; the refused
    // coupling then leaves NONE in place.
    host.environment("KAVRI_SIM_FAIL=device:SetTriggerCouple");
    start(1);
    EXPECT_EQ(ask(":TRIG:COUP ALL"), "-ERR -200, \"Execution error\"");
    EXPECT_EQ(ask(":TRIG:COUP?"), "NONE;+OK");
}

TEST_F(HostOutput, RestoreAndFanModesReadBack)
{
    start(1);
    EXPECT_EQ(ask(":OUTP:REST:MODE?"), "MANUAL;+OK");
    // "0" means AUTO and "1" means MANUAL; the INT-prefixed header and any letter case are
    // accepted.
    for (const auto& [word, readBack] : std::vector<std::pair<std::string, std::string>>{
             {"0", "AUTO"}, {"MANUAL", "MANUAL"}, {"auto", "AUTO"}, {"1", "MANUAL"}, {"AUTO", "AUTO"}}) {
        EXPECT_EQ(ask(":INT:OUTP:REST:MODE " + word), kOk) << word;
        EXPECT_EQ(ask(":OUTP:REST:MODE?"), readBack + ";+OK") << word;
    }
    EXPECT_EQ(ask(":OUTP:REST:MODE 2"), "-ERR -224, \"Illegal parameter value\"");

    const size_t mark = journal().size();
    // FIXED reaches the device as SetFanMode 1 and AUTO as 0.
    EXPECT_EQ(ask(":SYST:FAN:MODE FIXED"), kOk);
    EXPECT_EQ(ask(":SYST:FAN:MODE?"), "FIXED;+OK");
    EXPECT_EQ(ask(":SYST:FAN:MODE AUTO"), kOk);
    EXPECT_EQ(ask(":SYST:FAN:MODE?"), "AUTO;+OK");
    EXPECT_EQ(journal(mark), (std::vector<std::string>{"SetFanMode 1", "SetFanMode 0"}));

    // Neither survives a restart.
    EXPECT_EQ(ask(":SYST:FAN:MODE FIXED"), kOk);
    // After the restart both modes are back at their defaults, MANUAL and AUTO.
    restart();
    EXPECT_EQ(ask(":OUTP:REST:MODE?"), "MANUAL;+OK");
    EXPECT_EQ(ask(":SYST:FAN:MODE?"), "AUTO;+OK");
}

TEST_F(HostOutput, ModulationMaskOnlyInTheSelectedRecord)
{
    start(2);
    ASSERT_EQ(ask(":INST 2"), kOk);
    forget(2);
    // The mask goes only into the selected channel's record; the module never hears it.
    EXPECT_EQ(ask(":MOD:ENAB:MASK 5"), kOk);
    EXPECT_EQ(records().number(2, LDT_MODUL_CFG), 5);
    EXPECT_EQ(records().number(1, LDT_MODUL_CFG), 0);
    EXPECT_EQ(ask(":INT:MOD:ENAB:MASK 4294967295"), kOk);
    // Read back through uint32_t so all 32 bits of the maximum are compared.
    EXPECT_EQ(static_cast<uint32_t>(records().number(2, LDT_MODUL_CFG)), 4294967295u);
    EXPECT_TRUE(heard(2).empty());
    EXPECT_EQ(ask(":MOD:ENAB:MASK"), "-ERR -109, \"Missing parameter\"");
    EXPECT_TRUE(logged("KavriX_setModulCfg: Failed to retrieve a mandatory parameter 0"));
}

TEST_F(HostOutput, SelectedModuleFirmwareIsCutAtItsLastClosing)
{
    start(2);
    ASSERT_EQ(ask(":INST 2"), kOk);
    // ";+OK" is added only when the module's answer has none; answers that already hold closings
    // come back as they are.
    const struct {
        const char* answer;
        const char* reply;
    } cases[] = {
        {"2.3.1;+OK\r\n", "2.3.1;+OK"},
        {"2.3.1;+OK;4.0;+OK\r\n", "2.3.1;+OK;4.0;+OK"},
        {"2.3.1\r\n", "2.3.1;+OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The host asks the selected module in the long form for ":INF:SLAV?".
        module(2).answer(":SYSTem:INFormation:FIRMware?", c.answer);
        forget(2);
        EXPECT_EQ(ask(":INF:SLAV?"), c.reply);
        EXPECT_EQ(heard(2), (std::vector<std::string>{":SYSTem:INFormation:FIRMware?\r\n"}));
    }
}

}  // namespace
