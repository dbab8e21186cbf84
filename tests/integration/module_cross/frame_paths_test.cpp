// Paths through the command frame that only the whole module shows: the self-test report's
// order, *RST (board reset, stash rebuilt from the defaults, power-up setup applied), the
// identity slots the first start writes, and the features a recall stops first.
#include "cross_module.h"

#include "testsupport/module_server.h"
#include "testsupport/scpi_client.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace module_cross_test {
namespace {

using namespace kavri::testsupport;

constexpr uint32_t kInitMark = 0x0000C;  // 0 after FPGA configuration or a board reset

class FramePaths : public ::testing::Test {
protected:
    void start()
    {
        ASSERT_TRUE(server.start()) << server.errorText();
        ASSERT_TRUE(server.connect(client));
    }
    std::string ask(const std::string& message) { return kavri::testsupport::ask(client, message + "\n"); }
    std::string file(const std::string& name) { return server.module().readFile(name); }

    ModuleServer server;
    ScpiClient client;
};

// Power-on failures (no calibration data) come before initiated ones (over temperature), and
// the count covers both.
TEST_F(FramePaths, SelfTestReportListsPowerOnBeforeInitiatedFailures)
{
    watchTemperature(server.module());
    start();
    const std::regex powerOnOnly("(PBIT,[A-Za-z_]+,Fail,-?[0-9]+;)+([0-9]+) Failures;\\+OK");
    std::smatch m;
    const std::string before = ask("*TST?");
    ASSERT_TRUE(std::regex_match(before, m, powerOnOnly)) << before;
    const int powerOnFailures = std::stoi(m[2]);
    EXPECT_NE(before.find("PBIT,Calibration,Fail,"), std::string::npos) << before;

    ASSERT_EQ(ask(":DEB:REG " + std::to_string(kTemperature) + "," + std::to_string(66 * 32)), "+OK");
    const std::string expected = before.substr(0, before.rfind(';', before.size() - 5) + 1) +
                                 "IBIT,Temperature,Fail,5;" + std::to_string(powerOnFailures + 1) + " Failures;+OK";
    EXPECT_TRUE(server.process().waitUntil([&] { return ask("*TST?") == expected; }, std::chrono::seconds(30)))
        << ask("*TST?") << "\ninstead of\n"
        << expected;
}

TEST_F(FramePaths, ResetRunsTheBoardResetRebuildsTheStashAndAppliesThePowerupSetup)
{
    server.module().sampleCalibration();
    start();
    ASSERT_EQ(ask(":SYST:SET:STOR 1"), "+OK");  // the defaults
    const std::string defaults = file("1_db_stash.txt");
    ASSERT_EQ(ask(":FREQ 3e9;:AM:DEPT 45;:SYST:SET:STOR 4;:SYST:POW:SET 4"), "+OK");
    const std::string powerup = file("4_db_stash.txt");

    // Changes not stored, and a register the board reset clears.
    ASSERT_EQ(ask(":FREQ 5e9;:POW -7;:AM:DEPT 55;:DEB:REG " + std::to_string(kInitMark) + ",7"), "+OK");
    EXPECT_EQ(ask("*RST"), "+OK");
    EXPECT_EQ(ask(":DEB:REG? " + std::to_string(kInitMark)), "0x1;+OK");
    EXPECT_EQ(ask(":FREQ?;:POW?;:AM:DEPT?"), "3000000000;0;45;+OK");
    ASSERT_EQ(ask(":SYST:SET:STOR 5"), "+OK");
    EXPECT_EQ(file("5_db_stash.txt"), powerup) << "the stash is the power-up setup's";
    EXPECT_EQ(ask(":SYST:POW:SET?"), "4;+OK");

    // Without a power-up setup *RST goes back to the data base defaults.
    ASSERT_EQ(ask(":SYST:POW:SET 0;:FREQ 5e9;:AM:DEPT 55"), "+OK");
    EXPECT_EQ(ask("*RST"), "+OK");
    EXPECT_EQ(ask(":FREQ?;:POW?;:AM:DEPT?"), "1000000000;0;30;+OK");
    ASSERT_EQ(ask(":SYST:SET:STOR 6"), "+OK");
    EXPECT_EQ(file("6_db_stash.txt"), defaults);
    EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
}

// A fresh flash.inf lacks the FPGA version (V) and the calibration time (C): the first start
// writes both and changes no other slot.
TEST_F(FramePaths, FirstStartWritesTheFpgaVersionAndCalibrationSlots)
{
    server.module().sampleCalibration();
    ASSERT_TRUE(server.module().write());
    std::map<char, std::string> expected = flashInfSlots(file("flash.inf"));
    ASSERT_EQ(expected.count('V'), 0u);
    ASSERT_EQ(expected.count('C'), 0u);
    start();
    expected['V'] = "15062024 002.001.01";
    expected['C'] = "01-06-2024 12:00";
    EXPECT_EQ(flashInfSlots(file("flash.inf")), expected);
    EXPECT_EQ(ask(":SYST:INF:FPGA?"), "15062024 002.001.01;+OK");
}

// A recall first stops the modulations and the frequency list, so a setup whose sweep runs
// starts it beside no list, and the modulations it leaves off are off.
TEST_F(FramePaths, RecallStopsModulationAndListFeaturesFirst)
{
    server.module().sampleCalibration();
    start();
    // The restore mode lets the recalled output come on, which the sweep needs.
    ASSERT_EQ(ask(":INT:OUTP:REST:MODE AUTO;:OUTP 1;:FRSW 1;:SYST:SET:STOR 2"), "+OK");
    ASSERT_EQ(ask(":FRSW 0;:LIST:DEF 1,1e9,0,1,0,0.001;:LIST ON;:AM 1;:FM 1;:PM 1"), "+OK");
    ASSERT_EQ(ask(":LIST?;:AM?;:FM?;:PM?"), "1;1;1;1;+OK");

    EXPECT_EQ(ask(":SYST:SET:REC 2"), "+OK");
    EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
    EXPECT_EQ(ask(":LIST?;:FRSW?;:AM?;:FM?;:PM?"), "0;1;0;0;0;+OK");
}

}  // namespace
}  // namespace module_cross_test
