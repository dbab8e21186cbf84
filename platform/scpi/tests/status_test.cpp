// IEEE 488.2 registers through the common commands, and the SCPI status built-ins.
#include <string>
#include <vector>

#include "scpi_test_fixture.h"

namespace scpi_test {
namespace {

class ScpiStatus : public ScpiFixture {
protected:
    std::string ask(const std::string& message)
    {
        clearRecord();
        feed(message + "\n");
        return m_recorder.output();
    }
};

TEST_F(ScpiStatus, CommonCommandsReadAndWriteTheRegisters)
{
    struct Step {
        const char* message;
        const char* reply;
    };
    const Step steps[] = {
        {"*ESE 36;*ESE?", "36\r\n"},
        {"*SRE 48;*SRE?", "48\r\n"},
        {"*SRE 255;*SRE?", "191\r\n"},  // bit 6 cannot be enabled
        {"*OPC?", "1\r\n"},
        {"*OPC;*ESR?", "1\r\n"},
        {"*ESR?", "0\r\n"},  // reading cleared it
        {"*STB?", "0\r\n"},
        {"*WAI", ""},
        {":SYST:VERS?", "1999.0\r\n"},
    };
    for (const auto& step : steps) EXPECT_EQ(ask(step.message), step.reply) << step.message;
    EXPECT_TRUE(m_recorder.errors.empty());
}

TEST_F(ScpiStatus, ErrorsShowInTheStatusByteUntilCleared)
{
    ask("*ESE 32");
    ask("FOO");  // -113: command error
    EXPECT_EQ(ask("*STB?"), std::to_string(SCPI_STB_EAV | SCPI_STB_ESB) + "\r\n");
    const size_t errorsBefore = m_recorder.errors.size();
    // Two results of two commands: the library writes no separator between them.
    EXPECT_EQ(ask("*CLS;*STB?;*ESR?"), "00\r\n");
    EXPECT_EQ(m_recorder.writes, std::vector<std::string>({"0", "0", "\r\n"}));
    EXPECT_EQ(m_recorder.errors.size(), errorsBefore);  // *CLS reports no "no error"
    EXPECT_EQ(SCPI_ErrorCount(&m_context), 0);
}

TEST_F(ScpiStatus, ServiceRequestIsRaisedOnceWhenItBecomesDue)
{
    ask("*SRE 4");  // error queue not empty
    EXPECT_TRUE(m_recorder.controls.empty());
    ask("FOO");
    ASSERT_EQ(m_recorder.controls.size(), 1u);
    EXPECT_EQ(m_recorder.controls[0].first, SCPI_CTRL_SRQ);
    EXPECT_EQ(m_recorder.controls[0].second, SCPI_STB_EAV | SCPI_STB_SRQ);
    ask("FOO");
    EXPECT_TRUE(m_recorder.controls.empty());  // still due, not raised again
    ask("*CLS");
    ask("FOO");
    EXPECT_EQ(m_recorder.controls.size(), 1u);
}

TEST_F(ScpiStatus, RegisterValuesAreRangeChecked)
{
    ask("*ESE 256");
    EXPECT_EQ(m_recorder.errors, std::vector<int>({SCPI_ERROR_DATA_OUT_OF_RANGE}));
    ask("*ESE");
    EXPECT_EQ(m_recorder.errors, std::vector<int>({SCPI_ERROR_MISSING_PARAMETER}));
    ask("*ESE -1");
    EXPECT_EQ(m_recorder.errors, std::vector<int>({SCPI_ERROR_DATA_OUT_OF_RANGE}));
    EXPECT_EQ(ask("*ESE?"), std::to_string(0) + "\r\n");
}

// A surplus parameter refuses the command before it changes a register.
TEST_F(ScpiStatus, SurplusParametersChangeNoRegister)
{
    ask("*ESE 32;*SRE 16;:STAT:QUES:ENAB 5;*OPC");
    ask("FOO");  // one error queued, ESR holds OPC and CME
    const char* const refused[] = {"*CLS 1", "*ESE 8,1", "*SRE 4 , 2",   ":STAT:PRES 0", ":STAT:QUES:ENAB 1,\"a,b\"",
                                   "*OPC 1", "*ESR? 1",  ":STAT:OPER? 1"};
    for (const char* message : refused) {
        ask(message);
        EXPECT_EQ(m_recorder.errors, std::vector<int>({SCPI_ERROR_PARAMETER_NOT_ALLOWED})) << message;
        EXPECT_EQ(m_recorder.output(), "") << message;
    }
    EXPECT_EQ(ask("*ESE?;*SRE?;:STAT:QUES:ENAB?"), "32165\r\n");
    // The queued error is still there (with the -108 of each refusal after it), and so are
    // the event bits *ESR? reads.
    EXPECT_EQ(SCPI_ErrorCount(&m_context), 9);
    EXPECT_EQ(ask("*ESR?"), std::to_string(SCPI_ESR_OPC | SCPI_ESR_CME) + "\r\n");
}

TEST_F(ScpiStatus, QuestionableAndOperationRegisters)
{
    const struct {
        const char* message;
        const char* reply;
    } steps[] = {
        {":STAT:QUES:ENAB 5;:STAT:QUES:ENAB?", "5\r\n"},
        {":STAT:QUES:ENAB 65535;:STAT:QUES:ENAB?", "32767\r\n"},
        {":STAT:OPER:ENAB 9;:STAT:OPER:ENAB?", "9\r\n"},
        {":STAT:QUES?", "0\r\n"},
        {":STAT:QUES:EVEN?", "0\r\n"},
        {":STAT:OPER?", "0\r\n"},
        {":STAT:OPER:COND?", "0\r\n"},
        {":STAT:PRES;:STAT:QUES:ENAB?;:STAT:OPER:ENAB?", "00\r\n"},
    };
    for (const auto& step : steps) EXPECT_EQ(ask(step.message), step.reply) << step.message;
    EXPECT_TRUE(m_recorder.errors.empty());
}

}  // namespace
}  // namespace scpi_test
