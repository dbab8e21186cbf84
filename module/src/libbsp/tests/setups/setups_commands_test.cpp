// Stored setups and the power-up setup through the parser, on the module's data base.
#include "frame_harness.h"

#include <string>

namespace {

using frame_test::FrameHarness;
using frame_test::ModuleCommands;

class SetupsCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { h.powerUp(); }

    FrameHarness h{ModuleCommands{}};
};

TEST_F(SetupsCommandsTest, AnswersAndRefusals)
{
    const struct {
        const char* message;
        const char* answer;
        const char* queue;  // the error query's answer afterwards
    } cases[] = {
        {":SYST:SET:STOR? 3", "", "Error: -600, setup file 3 not found"},
        {":SYST:SET:CLE? 3", "setup not found", "0, no errors"},
        {":SYST:SET:STOR 3", "", "0, no errors"},
        {":SYST:SET:STOR? 3", "setup found", "0, no errors"},
        {":SYST:SET:CLE? 3", "", "Error: -600, setup file 3 found"},
        {":SYST:POW:SET 7", "", "Error: -256, setup 7 not found"},
        {":SYST:POW:SET 3", "", "0, no errors"},
        {":SYST:POW:SET?", "3", "0, no errors"},
        {":SYST:SET:REC 3", "", "0, no errors"},
        {":SYST:SET:REC 8", "", "Error: -200, Setup configuration 8 not found"},
        {":SYST:SET:CLE 3", "", "0, no errors"},
        {":SYST:SET:CLE 3", "", "Error: -256, Failed to erase configuration 3"},
        {":SYST:POW:SET 0", "", "0, no errors"},
        {":SYST:POW:SET?", "0", "0, no errors"},
        {":SYST:SET:STOR 100", "", "Error: -222, Param 0 [1 - 99]"},
        {":SYST:POW:SET 100", "", "Error: -222, Param 0 [0 - 99]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(h.run(std::string(c.message) + "\n"), c.answer);
        EXPECT_EQ(h.nextError(), c.queue);
    }
}

// The recall runs each stashed setting's callback outside that setting's own message: at
// power-up outside any command, and inside :SYST:SET:REC and *RST. Each must still read its
// own entry, or the frame refuses it.
TEST_F(SetupsCommandsTest, RecalledSettingsReadTheirOwnEntries)
{
    EXPECT_EQ(h.nextError(), "0, no errors");  // the power-up recall of the defaults
    h.run(":SYST:SET:STOR 5;:SYST:POW:SET 5\n");
    h.run(":SYST:SET:REC 5\n");
    EXPECT_EQ(h.nextError(), "0, no errors");
    h.powerUp();
    EXPECT_EQ(h.nextError(), "0, no errors");
    EXPECT_EQ(h.run(":SYST:POW:SET?\n"), "5");
    EXPECT_EQ(h.nextError(), "0, no errors");
}

}  // namespace
