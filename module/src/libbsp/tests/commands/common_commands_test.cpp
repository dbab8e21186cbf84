// The common commands the library serves, through the parser on a real controller.
#include "frame_harness.h"

#include "commands/self_test_report.h"
#include "controller/core_registers.h"
#include "trigger/trigger_registers.h"

#include <BITManager.h>
#include <dal.h>

#include <string>
#include <vector>

namespace {

using bsp_test::BoardFiles;
using bsp_test::SimulatedBoard;
using frame_test::FrameHarness;
using frame_test::ModuleCommands;

// With RUN_MODE_TRIGGER at 0x04 the *TRG is accepted: it answers nothing, queues no error and sets
// SW_TRIGGER to 1. With 0x08 the same command is refused with -211 and writes nothing.
TEST(CommonCommands, SoftwareTriggerOnlyWithTheBusSource)
{
    FrameHarness h(ModuleCommands{BoardFiles().registers({{fpga_reg::RUN_MODE_TRIGGER, 0x04}})});
    EXPECT_EQ(h.run("*TRG\n"), "");
    EXPECT_EQ(h.nextError(), "0, no errors");
    EXPECT_EQ(SimulatedBoard::reg(*h.controller(), fpga_reg::SW_TRIGGER), 1u);

    // SW_TRIGGER is cleared before the second *TRG, so the 0 expected at the end shows the refused
    // command wrote nothing, rather than reading back the 1 left by the first one.
    ASSERT_EQ(h.controller()->regDevice()->regWrite(fpga_reg::SW_TRIGGER, 0), DAL_OK);
    ASSERT_EQ(h.controller()->regDevice()->regWrite(fpga_reg::RUN_MODE_TRIGGER, 0x08), DAL_OK);
    h.run("*TRG\n");
    EXPECT_EQ(h.nextError(), "Error: -211, incorrect trigger source");
    EXPECT_EQ(SimulatedBoard::reg(*h.controller(), fpga_reg::SW_TRIGGER), 0u);
}

TEST(CommonCommands, ResetSetsTheBoardUpAgainAndReturnsToThePowerUpSetup)
{
    FrameHarness h(ModuleCommands{});
    // boardInit runs here, outside the reset, so that *RST later has a board set-up to repeat.
    h.controller()->boardInit();
    h.powerUp();
    // Setup 4 is stored and named as the power-up setup before the reset, so the query at the end
    // can show that the choice outlives the recall *RST performs.
    h.run(":SYST:SET:STOR 4;:SYST:POW:SET 4\n");
    ASSERT_EQ(h.nextError(), "0, no errors");
    // INIT_MARK is set to 7 by hand. Reading 1 after *RST can then only come from the reset
    // writing the mark again.
    ASSERT_EQ(h.controller()->regDevice()->regWrite(fpga_reg::INIT_MARK, 7), DAL_OK);

    EXPECT_EQ(h.run("*RST\n"), "");
    EXPECT_EQ(h.nextError(), "0, no errors");
    EXPECT_EQ(SimulatedBoard::reg(*h.controller(), fpga_reg::INIT_MARK), 1u);
    EXPECT_FALSE(h.record()->in_powerup);
    // The power-up choice survives the reset's recall.
    EXPECT_EQ(h.run(":SYST:POW:SET?\n"), "4");
}

TEST(CommonCommands, OptionsAsTheDeviceConfigurationHoldsThem)
{
    // The options text comes from the board files unchanged, and *OPT? answers it as it stands,
    // commas included.
    FrameHarness h(ModuleCommands{BoardFiles().options("40G,LP,UFS")});
    EXPECT_EQ(h.run("*OPT?\n"), "40G,LP,UFS");
    EXPECT_EQ(h.nextError(), "0, no errors");
}

// A manager of its own with failed tests registered table by table, in the order given.
struct FailedTests {
    // One failure to register: its BIT type, its test name, and the code handed to setTestResult.
    struct Failure {
        eBitType type;
        std::string name;
        int code;
    };
    // The loop walks the member this->failures, not the moved-from parameter. Each name pointer
    // given to the manager therefore points into a string owned by this object for as long as it
    // lives.
    explicit FailedTests(std::vector<Failure> failures) : failures(std::move(failures))
    {
        for (const Failure& f : this->failures) {
            Test_t test;
            test.testName = f.name.c_str();
            manager.registerTest(f.type, test);
            manager.setTestResult(f.type, f.name.c_str(), BIT_FAIL, f.code);
        }
    }
    std::vector<Failure> failures;
    // Declared after failures, so it is built once the names it is handed already exist.
    BITManager manager{0};
};

// The failures are registered IBIT, CBIT, PBIT, yet the report lists them PBIT, CBIT, IBIT. The
// passing FPGA_Version test is left out, and the count covers failures only.
TEST(SelfTestReport, FailuresInPowerOnContinuousInitiatedOrderAndOnlyFailures)
{
    FailedTests tests({{IBIT, "Temperature", 5}, {CBIT, "Watch", 2}, {PBIT, "Calibration", -3}});
    Test_t passing;
    passing.testName = "FPGA_Version";
    tests.manager.registerTest(PBIT, passing);
    tests.manager.setTestResult(PBIT, "FPGA_Version", BIT_PASS, 0);
    EXPECT_EQ(bsp_test_report(tests.manager),
              "PBIT,Calibration,Fail,-3;CBIT,Watch,Fail,2;IBIT,Temperature,Fail,5;3 Failures");
    // A manager with nothing registered still answers the count, as "0 Failures".
    BITManager none(0);
    EXPECT_EQ(bsp_test_report(none), "0 Failures");
}

// Entries of 255 bytes: sixteen fill 4080 of the 4096 bytes, the seventeenth does not fit, so
// the listing ends with the overflow mark and the count no longer fits behind it.
TEST(SelfTestReport, ListingThatDoesNotFitEndsWithTheOverflowMark)
{
    // Each name is 242 characters and each code is one digit, so an entry takes 5 + 242 + 6 + 1 +
    // 1 = 255 bytes ("PBIT," + name + ",Fail," + code + ";").
    std::vector<FailedTests::Failure> failures;
    for (eBitType type : {PBIT, CBIT, IBIT})
        for (int i = 0; i < MAX_TESTS_PER_BIT; ++i)
            failures.push_back({type, std::string(242, static_cast<char>('a' + i)), i});
    FailedTests tests(failures);
    std::string expected;
    // The prefix switches to CBIT at index 10, where the failures vector passes from the PBIT
    // block to the CBIT block. Indices 10 to 15 still have one-digit codes (0 to 5), so every
    // entry stays at 255 bytes.
    for (int i = 0; i < 16; ++i) {
        const FailedTests::Failure& f = failures[static_cast<size_t>(i)];
        expected += std::string(i < 10 ? "PBIT," : "CBIT,") + f.name + ",Fail," + std::to_string(f.code) + ";";
    }
    // This pins the arithmetic: 16 × 255 = 4080, leaving 16 of the 4096 bytes, too few for a
    // seventeenth entry.
    ASSERT_EQ(expected.size(), 4080u);
    // The mark follows the sixteenth entry's own ";", and no failure count is written after it.
    expected += ";Buffer_Overflow";
    EXPECT_EQ(bsp_test_report(tests.manager), expected);
}

}  // namespace
