// Queries whose register reads fail, through the parser on a real controller whose every
// register read fails: each answers its error alone, never a value it did not read.
#include "frame_harness.h"

#include "testsupport/scoped_env.h"

#include <string>

namespace {

using frame_test::FrameHarness;
using frame_test::ModuleCommands;
using kavri::testsupport::ScopedEnv;

// Every query that reads the hardware for its value (the others answer what the controller
// holds), of each answer kind: switch, choice, number, text.
// clang-format off
const char* const kReadingQueries[] = {
    ":INIT:CONT?", ":INIT:GATE?", ":TRIG:SOUR?", ":TRIG:EDG?", ":TRIG:ADV?", ":TRIG:COUN?", ":TRIG:DEL?",
    ":TRIG:TIM:TIME?", ":ROSC:SOUR?", ":ROSC:OUTP:FREQ?", ":LIST:STAR?", ":AM?", ":FM?", ":PM?",
    ":INT:SYST:CLK:SOUR?", ":SYST:INF:FPGA?", ":DEB:REG? 8192", ":DEB:INF:LIST?", ":DEB:INF:IOEX? 1,2",
};
// clang-format on

class FailedReads : public ::testing::Test {
protected:
    ScopedEnv m_failing{"KAVRI_SIM_FAIL", "reg:read"};  // read when the board's device is made
    // Debug mode: the debug queries read the hardware too.
    FrameHarness h{ModuleCommands{bsp_test::BoardFiles().calibrated().runTime("KAVRI_DEBUG: 1\n")}};
};

TEST_F(FailedReads, AQueryAnswersTheErrorAlone)
{
    for (const char* query : kReadingQueries) {
        SCOPED_TRACE(query);
        EXPECT_EQ(h.run(std::string(query) + "\n"), "");
        EXPECT_EQ(h.nextError(), "Error: -200, register transfer failed");
        EXPECT_EQ(h.nextError(), "0, no errors");
    }
}

TEST_F(FailedReads, TheQueriesBeforeTheFailedOneKeepTheirAnswers)
{
    // The frequency is the controller's own: no read.
    EXPECT_EQ(h.run(":FREQ?;:TRIG:EDG?\n"), "1000000000");
    EXPECT_EQ(h.nextError(), "Error: -200, register transfer failed");
    EXPECT_EQ(h.nextError(), "0, no errors");
}

}  // namespace
