// Every stashed setting at once: a setup that changes every stashed position of every command
// group is stored and made the power-up setup; after a launcher restart, after *RST and after a
// recall every query answers as it did when the setup was stored, and the RF output comes back
// on only when the restore mode says so.
#include "cross_module.h"

#include "testsupport/simulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace module_cross_test {
namespace {

using namespace kavri::testsupport;

struct Setting {
    const char* message;  // sets a value other than the data base default
    const char* query;
};

// One per stashed position. The pulse is the one list feature that runs
// (the others refuse to start beside it); the frequency list keeps no steps, so its start step
// stays 1.
const Setting kSettings[] = {
    {":OUTP 1", ":OUTP?"},  // first: the modulations and the pulse need the output on
    {":INIT:CONT 1", ":INIT:CONT?"},
    {":TRIG:SOUR TIM", ":TRIG:SOUR?"},
    {":TRIG:EDG NEG", ":TRIG:EDG?"},
    {":TRIG:ADV STEP", ":TRIG:ADV?"},
    {":TRIG:COUN 7", ":TRIG:COUN?"},
    {":TRIG:DEL 0.25", ":TRIG:DEL?"},
    {":TRIG:TIM:TIME 0.002", ":TRIG:TIM:TIME?"},
    {":FREQ 2.5e9", ":FREQ?"},
    {":POW -12.5", ":POW?"},
    {":PHAS 45", ":PHAS?"},
    {":ROSC:OUTP:FREQ 100e6", ":ROSC:OUTP:FREQ?"},
    {":LIST:DIR UPD", ":LIST:DIR?"},
    {":LIST:REV 1", ":LIST:REV?"},
    {":AM:SOUR EXT", ":AM:SOUR?"},
    {":AM:INT:FREQ 2000", ":AM:INT:FREQ?"},
    {":AM:DEPT 40", ":AM:DEPT?"},
    {":AM 1", ":AM?"},
    {":FM:SOUR EXT", ":FM:SOUR?"},
    {":FM:INT:FREQ 3000", ":FM:INT:FREQ?"},
    {":FM:DEV 5000", ":FM:DEV?"},
    {":FM 1", ":FM?"},
    {":PM:INT:FREQ 4000", ":PM:INT:FREQ?"},
    {":PM:DEV 20", ":PM:DEV?"},
    {":PM 1", ":PM?"},
    {":PULS:SOUR EXT", ":PULS:SOUR?"},
    {":PULS:FREQ 2000", ":PULS:FREQ?"},
    {":PULS:WIDT 2e-4", ":PULS:WIDT?"},
    {":PULS 1", ":PULS?"},
    {":FRSW:STAR 2e9", ":FRSW:STAR?"},
    {":FRSW:STEP 21", ":FRSW:STEP?"},
    {":FRSW:STOP 3e9", ":FRSW:STOP?"},
    {":FRSW:TIME 0.002", ":FRSW:TIME?"},
    {":FRSW:DIR UPD", ":FRSW:DIR?"},
    {":PRSW:STAR -20", ":PRSW:STAR?"},
    {":PRSW:STEP 5", ":PRSW:STEP?"},
    {":PRSW:STOP -2", ":PRSW:STOP?"},
    {":PRSW:TIME 0.003", ":PRSW:TIME?"},
    {":PRSW:DIR UPD", ":PRSW:DIR?"},
    {":INT:OUTP:REST:MODE AUTO", ":INT:OUTP:REST:MODE?"},
    {":INT:SYST:CLK:SOUR EXT", ":INT:SYST:CLK:SOUR?"},
};
// Stashed too, but at power-up (and so at *RST) the log level follows the run-time
// configuration; only a recall outside power-up applies the stored one.
const Setting kLogLevel = {":INT:LOG 3", ":INT:LOG?"};
const char* const kPowerupLogLevel = "2;+OK";

class StashedPositions : public LauncherTest {
protected:
    StashedPositions() : LauncherTest(1) {}

    std::string ask(const std::string& message) { return sim.ask(1, message); }
    // "<query> -> <answer>" for every setting and the power-up choice.
    std::vector<std::string> answers()
    {
        std::vector<std::string> all;
        for (const Setting& s : kSettings) all.push_back(std::string(s.query) + " -> " + ask(s.query));
        all.push_back(":SYST:POW:SET? -> " + ask(":SYST:POW:SET?"));
        return all;
    }
    // The error queue, read until it is empty.
    std::vector<std::string> errors()
    {
        std::vector<std::string> all;
        for (std::string e = ask(":SYST:ERR?"); e != "0, no errors;+OK" && all.size() < 50; e = ask(":SYST:ERR?"))
            all.push_back(e);
        return all;
    }
    // Sets everything, stores it as setup n and makes it the power-up setup; the answers then.
    std::vector<std::string> storeEverything(int n)
    {
        const std::vector<std::string> defaults = answers();
        for (const Setting& s : kSettings) EXPECT_EQ(ask(s.message), "+OK") << s.message;
        EXPECT_EQ(ask(kLogLevel.message), "+OK");
        const std::vector<std::string> set = answers();
        for (size_t i = 0; i < std::size(kSettings); ++i)
            EXPECT_NE(set[i], defaults[i]) << "the setting did not change what its query answers";
        EXPECT_EQ(ask(":SYST:SET:STOR " + std::to_string(n)), "+OK");
        EXPECT_EQ(ask(":SYST:POW:SET " + std::to_string(n)), "+OK");
        return answers();
    }
};

TEST_F(StashedPositions, EverySettingComesBackAfterRestartResetAndRecall)
{
    const std::vector<std::string> stored = storeEverything(5);
    ASSERT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(ask(":OUTP?"), "1;+OK");

    restart();
    EXPECT_EQ(answers(), stored) << "after a restart";
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(ask(kLogLevel.query), kPowerupLogLevel);

    // Away from the setup, then back by *RST (power-up setup) and by a recall.
    const char* const away = ":FREQ 1e9;:POW 0;:AM 0;:PULS 0;:OUTP 0;:TRIG:SOUR BUS;:INT:LOG 1";
    ASSERT_EQ(ask(away), "+OK");
    EXPECT_EQ(ask("*RST"), "+OK");
    EXPECT_EQ(answers(), stored) << "after *RST";
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(ask(kLogLevel.query), kPowerupLogLevel);

    ASSERT_EQ(ask(away), "+OK");
    EXPECT_EQ(ask(":SYST:SET:REC 5"), "+OK");
    EXPECT_EQ(answers(), stored) << "after a recall";
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(ask(kLogLevel.query), "3;+OK");
}

// In the manual restore mode a recall leaves the output off, and with it the modulations and
// the pulse, which refuse to run without it: each refusal is reported, the rest is restored.
TEST_F(StashedPositions, InManualRestoreModeTheOutputStaysOff)
{
    storeEverything(6);
    ASSERT_EQ(ask(":INT:OUTP:REST:MODE MANUAL"), "+OK");
    ASSERT_EQ(ask(":SYST:SET:STOR 6"), "+OK");
    ASSERT_EQ(errors(), std::vector<std::string>{});
    std::vector<std::string> expected;
    for (const std::string& answer : answers()) {
        const size_t at = answer.find(" -> ");
        const std::string query = answer.substr(0, at);
        const bool needsOutput =
            query == ":OUTP?" || query == ":AM?" || query == ":FM?" || query == ":PM?" || query == ":PULS?";
        if (needsOutput) {
            EXPECT_EQ(answer.substr(at), " -> 1;+OK") << query;
        }
        expected.push_back(needsOutput ? query + " -> 0;+OK" : answer);
    }
    const std::string refusal = "-ERR -221, \"Settings conflict\"";
    const std::string refusals = refusal + ";" + refusal + ";" + refusal + ";" + refusal;
    // The modulations' texts, then the pulse's (its own spelling).
    const std::vector<std::string> queued = {"Error: -221, RF output is OFF;+OK", "Error: -221, RF output is OFF;+OK",
                                             "Error: -221, RF output is OFF;+OK", "Error: -221, RF ouput is OFF;+OK"};

    restart();
    EXPECT_EQ(answers(), expected) << "after a restart";
    EXPECT_EQ(errors(), queued);
    ASSERT_EQ(ask(":OUTP 1"), "+OK");
    EXPECT_EQ(ask("*RST"), refusals);
    EXPECT_EQ(answers(), expected) << "after *RST";
    EXPECT_EQ(errors(), queued);
    ASSERT_EQ(ask(":OUTP 1"), "+OK");
    EXPECT_EQ(ask(":SYST:SET:REC 6"), refusals);
    EXPECT_EQ(answers(), expected) << "after a recall";
    EXPECT_EQ(errors(), queued);
}

}  // namespace
}  // namespace module_cross_test
