// The trigger unit's operations on the simulated board.
#include "simulated_board.h"

#include "trigger/trigger_registers.h"

#include <dal.h>

using namespace bsp_test;

namespace {

class TriggerControlTest : public FpgaFixture {};

TEST(TriggerWords, SourceOfTheRunModeWord)
{
    const struct {
        uint32_t word;
        int source;
    } cases[] = {{0x00, 1}, {0x04, 2}, {0x08, 3}, {0x0C, 4}, {0x33, 1}, {0xFFFFFFF7, 2}};
    for (const auto& c : cases) EXPECT_EQ(fpga_reg::triggerSource(c.word), c.source) << std::hex << c.word;
}

TEST_F(TriggerControlTest, BusTriggerOnlyWithTheBusSource)
{
    FpgaControl& fpga = build();
    const struct {
        uint32_t word;  // run mode and trigger register
        int source;
        bool fires;
    } cases[] = {{0x00, 1, false}, {0x04 | 0x31, 2, true}, {0x08, 3, false}, {0x0C, 4, false}};
    for (const auto& c : cases) {
        ASSERT_EQ(fpga.regDevice()->regWrite(fpga_reg::SW_TRIGGER, 0), DAL_OK);
        ASSERT_EQ(fpga.regDevice()->regWrite(fpga_reg::RUN_MODE_TRIGGER, c.word), DAL_OK);
        EXPECT_EQ(fpga.getTrigSource(), c.source);
        EXPECT_EQ(fpga.setSWTrigger(), c.fires);
        EXPECT_EQ(reg(fpga, fpga_reg::SW_TRIGGER), c.fires ? 1u : 0u);
    }
}

}  // namespace
