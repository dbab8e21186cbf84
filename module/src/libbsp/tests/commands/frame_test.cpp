// The command frame on a small data base: enable checks, mandatory parameters, the limits
// text of each parameter type, the written-bytes check of queries and the error queue query.
#include "frame_harness.h"

#include <string>

namespace frame_test {
namespace {

struct RefusedCase {
    const char* message;
    const char* queueText;  // as the error query answers it
};

class FrameTest : public ::testing::Test {
protected:
    FrameHarness h;
};

TEST_F(FrameTest, RefusedInputGivesTheCodeAndTextOfItsKind)
{
    const RefusedCase cases[] = {
        {":TEST:COUN 101", "Error: -222, Param 0 [1 - 100]"},
        {":TEST:COUN 0", "Error: -222, Param 0 [1 - 100]"},
        {":TEST:DEL 2.5000001", "Error: -222, Param 0 [0 - 2.5]"},
        {":TEST:DEL -1e-9", "Error: -222, Param 0 [0 - 2.5]"},
        {":TEST:LEV 20.5", "Error: -222, Param 0 [-30.000000 - 20.000000]"},
        {":TEST:LEV -31", "Error: -222, Param 0 [-30.000000 - 20.000000]"},
        {":TEST:FREQ 40000000001", "Error: -222, Param 0 [1000 - 40000000000]"},
        {":TEST:FREQ 999", "Error: -222, Param 0 [1000 - 40000000000]"},
        {":TEST:FREQ 1500.5", "Error: -104, Param 0"},
        {":TEST:SOUR TIMer", "Error: -224, Param 0"},
        {":TEST:COUN", "Error: -109, Param 0"},
        {":TEST:COUN ON", "Error: -104, Param 0"},
        {":TEST:DEL NAN", "Error: -224, Param 0"},
        {":TEST:PAIR 3", "Error: -109, Param 1"},
        {":TEST:PAIR 3,1.5", "Error: -222, Param 1 [0 - 1]"},
        {":TEST:PAIR 11,0.5", "Error: -222, Param 0 [0 - 10]"},
        {":TEST:DIS 1", "Error: -200, command is disabled"},
        {":TEST:EMPT?", "Error: -223, copy data out failed"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.message);
        h.run(std::string(c.message) + "\n");
        EXPECT_EQ(h.nextError(), c.queueText);
        EXPECT_EQ(h.nextError(), "0, no errors");
        EXPECT_EQ(applied().calls, 0);
    }
}

TEST_F(FrameTest, LimitsThemselvesAreAccepted)
{
    h.stash().contextStoreInit(h.context(), h.record());
    applied() = Applied();
    const char* accepted[] = {":TEST:COUN 1",    ":TEST:COUN 100",        ":TEST:DEL 0",    ":TEST:DEL 2.5",
                              ":TEST:LEV -30",   ":TEST:LEV 20",          ":TEST:SOUR EXT", ":TEST:PAIR 10,1",
                              ":TEST:FREQ 1000", ":TEST:FREQ 40000000000"};
    for (const char* message : accepted) {
        SCOPED_TRACE(message);
        h.run(std::string(message) + "\n");
        EXPECT_EQ(h.nextError(), "0, no errors");
    }
    EXPECT_EQ(applied().calls, 10);
    EXPECT_EQ(applied().source, 1);
    EXPECT_EQ(applied().frequency, 40000000000u);  // beyond 32 bits
}

TEST_F(FrameTest, BadFpgaRefusesCommandsButNotTheErrorQuery)
{
    h.record()->badFpga = true;
    h.run(":TEST:COUN 5\n");
    EXPECT_EQ(h.nextError(), "Error: -200, bad FPGA version programmed");
    EXPECT_EQ(applied().calls, 0);
}

TEST_F(FrameTest, ErrorQueryAnswersOneErrorAtATime)
{
    EXPECT_EQ(h.nextError(), "0, no errors");
    SCPI_ErrorPush(h.context(), SCPI_ERROR_COMMAND);
    char withSemicolon[] = "text with a trailing semicolon;";
    SCPI_ErrorPushEx(h.context(), SCPI_ERROR_EXECUTION_ERROR, withSemicolon, 0);
    EXPECT_EQ(h.nextError(), "Error: -100, no info");
    EXPECT_EQ(h.nextError(), "Error: -200, text with a trailing semicolon");
    EXPECT_EQ(h.nextError(), "0, no errors");
}

TEST_F(FrameTest, AcceptedSettingsUpdateTheStashAlsoInARecall)
{
    h.stash().contextStoreInit(h.context(), h.record());
    h.run(":TEST:COUN 42\n");
    EXPECT_EQ(h.stash().table().entries()[0].parameters[0]->get_current_val().uval32, 42u);

    // In a recall the stash takes the value applied, which a callback may have forced.
    h.record()->in_recall = true;
    h.run(":TEST:COUN 43\n");
    h.record()->in_recall = false;
    EXPECT_EQ(applied().count, 43u);
    EXPECT_EQ(h.stash().table().entries()[0].parameters[0]->get_current_val().uval32, 43u);
    EXPECT_EQ(h.nextError(), "0, no errors");
}

TEST_F(FrameTest, StashedSettingWithoutStashEntryFails)
{
    // No stash built: the update has nowhere to go, after the action took effect.
    h.run(":TEST:COUN 7\n");
    EXPECT_EQ(applied().count, 7u);
    EXPECT_EQ(h.nextError(), "Error: -200, no info");
}

}  // namespace
}  // namespace frame_test
