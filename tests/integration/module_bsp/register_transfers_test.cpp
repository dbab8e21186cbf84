// Failed register transfers through module_scpi_server: the memory back end is made to fail the
// transfers of one register (KAVRI_SIM_FAIL "reg"), and every command that needed it answers
// -200 "register transfer failed" with a log line naming the register, never "+OK"; a setting
// that did not reach the hardware is neither kept nor stashed, and a query answers no value it
// did not read.
#include <gtest/gtest.h>

#include "bsp_server.h"

#include <string>

namespace bsp_server_test {
namespace {

const char* const kFailed = "-ERR -200, \"Execution error\"";
const char* const kQueue = "Error: -200, register transfer failed;+OK";

class RegisterTransfers : public BspServer {
protected:
    // Starts the module with the transfers of `failing` ("write/<address>" or "read/<address>")
    // failing, the errors of its power-up recall cleared.
    void startFailing(const std::string& failing)
    {
        m_server.environment("KAVRI_SIM_FAIL=reg:" + failing);
        ASSERT_TRUE(start());
        ASSERT_EQ(ask("*CLS"), "+OK");
    }
    void expectFailed(const std::string& message, const std::string& reply = kFailed)
    {
        SCOPED_TRACE(message);
        EXPECT_EQ(ask(message), reply);
        EXPECT_EQ(ask(":SYST:ERR?"), kQueue);
        expectNoError();
    }
};

TEST_F(RegisterTransfers, FrequencyWrite)
{
    startFailing("write/2000");  // the CW configuration word
    expectFailed(":OUTP ON");    // tunes to the frequency
    EXPECT_TRUE(m_server.waitForOutput("register transfer failed (write 0x02000: -1)"));
    expectFailed(":FREQ 3e9");
    EXPECT_EQ(ask(":PHAS 10"), "+OK") << "other registers still work";
}

TEST_F(RegisterTransfers, LevelWriteKeepsTheLevel)
{
    startFailing("write/2004");  // the RF path
    const std::string before = ask(":POW?");
    expectFailed(":POW -5");
    EXPECT_EQ(ask(":POW?"), before);
    EXPECT_EQ(ask(":SYST:SET:STOR 1"), "+OK");
    EXPECT_EQ(stashed(1, "power"), "0") << "the refused level is not stashed";
    expectFailed(":OUTP ON");  // levels the output
}

TEST_F(RegisterTransfers, ModulationWrite)
{
    startFailing("write/13008");  // the PM deviation, written when PM starts
    expectFailed(":OUTP ON;:PM ON");
    EXPECT_EQ(ask(":AM:DEPT 20"), "+OK");
}

TEST_F(RegisterTransfers, SweepThatCannotStartStaysOff)
{
    startFailing("write/5038");  // the engine's run bit
    EXPECT_EQ(ask(":OUTP ON"), "+OK");
    expectFailed(":FRSW ON");
    EXPECT_EQ(ask(":FRSW?"), "0;+OK");
    EXPECT_EQ(ask(":FRSW:STEP 5"), "+OK") << "a stopped sweep needs no engine";
}

TEST_F(RegisterTransfers, AQueryWhoseReadFailedAnswersTheErrorAlone)
{
    startFailing("read/0");  // the run mode and trigger word
    expectFailed(":TRIG:EDG?");
    EXPECT_TRUE(m_server.waitForOutput("register transfer failed (read 0x00000: -1)"));
    EXPECT_EQ(ask(":LIST:STAR?"), "1;+OK") << "other registers still work";
    // The queries beside the failed one keep their answers; it adds its error alone.
    EXPECT_EQ(ask(":FREQ?;:TRIG:SOUR?;:PHAS?"), std::string("1000000000;") + kFailed + ";0");
    EXPECT_EQ(ask(":SYST:ERR?"), kQueue);
    expectNoError();
}

TEST_F(RegisterTransfers, EveryQueryThatReadsTheHardware)
{
    startFailing("read");
    // Those that read the hardware for their value, of each answer kind.
    const char* const queries[] = {
        ":INIT:CONT?", ":TRIG:EDG?", ":TRIG:COUN?",         ":TRIG:DEL?",      ":ROSC:OUTP:FREQ?", ":LIST:STAR?",
        ":AM?",        ":PM?",       ":INT:SYST:CLK:SOUR?", ":SYST:INF:FPGA?", ":DEB:REG? 8196",
    };
    for (const char* query : queries) expectFailed(query);
}

}  // namespace
}  // namespace bsp_server_test
