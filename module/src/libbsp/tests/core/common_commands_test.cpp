// The common commands the library serves, through the parser on a real controller.
#include "frame_harness.h"

#include "core/core_registers.h"
#include "trigger/trigger_registers.h"

#include <dal.h>

namespace {

using bsp_test::BoardFiles;
using bsp_test::SimulatedBoard;
using frame_test::FrameHarness;
using frame_test::ModuleCommands;

// *TRG writes the software trigger register while RUN_MODE_TRIGGER holds 0x04. With 0x08 the
// command is refused with -211 and the register keeps 0.
TEST(CommonCommands, SoftwareTriggerOnlyWithTheBusSource)
{
    FrameHarness h(ModuleCommands{BoardFiles().registers({{fpga_reg::RUN_MODE_TRIGGER, 0x04}})});
    EXPECT_EQ(h.run("*TRG\n"), "");
    EXPECT_EQ(h.nextError(), "0, no errors");
    EXPECT_EQ(SimulatedBoard::reg(*h.controller(), fpga_reg::SW_TRIGGER), 1u);

    // Clears the earlier trigger so any second write would show.
    ASSERT_EQ(h.controller()->regDevice()->regWrite(fpga_reg::SW_TRIGGER, 0), DAL_OK);
    ASSERT_EQ(h.controller()->regDevice()->regWrite(fpga_reg::RUN_MODE_TRIGGER, 0x08), DAL_OK);
    h.run("*TRG\n");
    EXPECT_EQ(h.nextError(), "Error: -211, incorrect trigger source");
    EXPECT_EQ(SimulatedBoard::reg(*h.controller(), fpga_reg::SW_TRIGGER), 0u);
}

TEST(CommonCommands, ResetSetsTheBoardUpAgainAndReturnsToThePowerUpSetup)
{
    FrameHarness h(ModuleCommands{});
    h.controller()->boardInit();
    h.powerUp();
    h.run(":SYST:SET:STOR 4;:SYST:POW:SET 4\n");
    ASSERT_EQ(h.nextError(), "0, no errors");
    // A mark of 7 rather than 1 proves the value read after *RST was written again by the full
    // set-up.
    ASSERT_EQ(h.controller()->regDevice()->regWrite(fpga_reg::INIT_MARK, 7), DAL_OK);

    EXPECT_EQ(h.run("*RST\n"), "");
    EXPECT_EQ(h.nextError(), "0, no errors");
    EXPECT_EQ(SimulatedBoard::reg(*h.controller(), fpga_reg::INIT_MARK), 1u);
    // After the reset the record is no longer in its power-up state.
    EXPECT_FALSE(h.record()->in_powerup);
    // The power-up choice survives the reset's recall.
    EXPECT_EQ(h.run(":SYST:POW:SET?\n"), "4");
}

TEST(CommonCommands, OptionsAsTheDeviceConfigurationHoldsThem)
{
    FrameHarness h(ModuleCommands{BoardFiles().options("40G,LP,UFS")});
    // *OPT? answers the option text as stored, not the decoded word.
    EXPECT_EQ(h.run("*OPT?\n"), "40G,LP,UFS");
    EXPECT_EQ(h.nextError(), "0, no errors");
}

}  // namespace
