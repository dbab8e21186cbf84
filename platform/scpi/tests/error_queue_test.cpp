// The error queue: order, texts, overflow, the error callback, -200 for silent failures and
// the text replacement of SCPI_ErrorUpdateEx.
#include <string>
#include <vector>

#include "scpi_test_fixture.h"

namespace scpi_test {
namespace {

using Queue = std::vector<std::string>;

class ScpiErrors : public ScpiFixture {};

class ScpiSmallQueue : public ScpiFixture {
protected:
    // The queue holds three entries here, so overflow is reached after a few pushes.
    ScpiSmallQueue() : ScpiFixture(4096, 3) {}
};

TEST_F(ScpiErrors, KeepsErrorsOldestFirstWithTheirTexts)
{
    // The length 15 cuts off "xyz", which leaves exactly "Param 0 [1 - 5]".
    char text[] = "Param 0 [1 - 5]xyz";
    SCPI_ErrorPushEx(&m_context, SCPI_ERROR_DATA_OUT_OF_RANGE, text, 15);
    SCPI_ErrorPush(&m_context, SCPI_ERROR_UNDEFINED_HEADER);
    char whole[] = "bad FPGA version programmed";
    // A length of 0 keeps the whole text.
    SCPI_ErrorPushEx(&m_context, SCPI_ERROR_EXECUTION_ERROR, whole, 0);
    SCPI_ErrorPush(&m_context, 0);  // "no error" is never queued
    EXPECT_EQ(SCPI_ErrorCount(&m_context), 3);
    // The callback sees each push in order; the code 0 push causes no callback.
    EXPECT_EQ(m_recorder.errors, std::vector<int>({-222, -113, -200}));
    // Each entry drains as "code:text", with nothing after the colon when it has no text.
    EXPECT_EQ(drainQueue(), Queue({"-222:Param 0 [1 - 5]", "-113:", "-200:bad FPGA version programmed"}));

    // The struct is filled with junk first to show that a pop on an empty queue resets both
    // fields.
    scpi_error_t error{5, reinterpret_cast<char*>(1)};
    EXPECT_FALSE(SCPI_ErrorPop(&m_context, &error));
    EXPECT_EQ(error.error_code, 0);
    EXPECT_EQ(error.device_dependent_info, nullptr);
    EXPECT_EQ(m_recorder.errors.size(), 3u);  // popping calls no callback
}

TEST_F(ScpiSmallQueue, AFullQueueEndsWithQueueOverflow)
{
    // The callback sees all five pushes. The queue keeps the first two and puts -350 in its last
    // slot, and later errors are lost until it is drained; afterwards there is room again.
    for (int i = 1; i <= 5; ++i) SCPI_ErrorPush(&m_context, static_cast<int16_t>(-220 - i));
    EXPECT_EQ(m_recorder.errors, std::vector<int>({-221, -222, -223, -224, -225}));
    EXPECT_EQ(drainQueue(), Queue({"-221:", "-222:", "-350:"}));
    SCPI_ErrorPush(&m_context, -221);
    EXPECT_EQ(drainQueue(), Queue({"-221:"}));
}

TEST_F(ScpiErrors, AFailingCallbackThatPushedNothingGetsExecutionError)
{
    // The callback fails without pushing, so the library adds -200 on its own.
    m_recorder.action = [](scpi_t*) { return SCPI_RES_ERR; };
    feed(":PAR\n");
    EXPECT_EQ(m_recorder.errors, std::vector<int>({SCPI_ERROR_EXECUTION_ERROR}));

    clearRecord();
    m_recorder.action = [](scpi_t* c) {
        SCPI_ErrorPush(c, SCPI_ERROR_SETTINGS_CONFLICT);
        return SCPI_RES_ERR;
    };
    feed(":PAR\n");
    EXPECT_EQ(m_recorder.errors, std::vector<int>({SCPI_ERROR_SETTINGS_CONFLICT}));

    // Even when the error it pushed was read back at once, the callback did push one.
    clearRecord();
    // The push made during the command is what counts, not what the queue holds when the command
    // returns, so no -200 is added.
    m_recorder.action = [](scpi_t* c) {
        SCPI_ErrorPush(c, SCPI_ERROR_SETTINGS_CONFLICT);
        scpi_error_t e;
        SCPI_ErrorPop(c, &e);
        return SCPI_RES_ERR;
    };
    feed(":PAR\n");
    EXPECT_EQ(m_recorder.errors, std::vector<int>({SCPI_ERROR_SETTINGS_CONFLICT}));
}

TEST_F(ScpiErrors, UpdateReplacesTheTextOfTheRunningCommandsError)
{
    m_recorder.action = [](scpi_t* c) {
        double value;
        // A missing parameter gives -109, "abc" gives -104 and "1.5MHz" gives -138. A plain "1"
        // succeeds and pushes nothing.
        if (!SCPI_ParamDouble(c, &value, true)) {
            // A length of 0 attaches the whole text to the error this command pushed.
            SCPI_ErrorUpdateEx(c, "Param 0", 0);
            return SCPI_RES_ERR;
        }
        return SCPI_RES_OK;
    };
    feed(":PAR\n:PAR abc\n:PAR 1.5MHz\n:PAR 1\n");
    EXPECT_EQ(m_recorder.errors, std::vector<int>({-109, -104, -138}));
    EXPECT_EQ(drainQueue(), Queue({"-109:Param 0", "-104:Param 0", "-138:Param 0"}));
}

TEST_F(ScpiErrors, UpdateWithoutAnErrorOfTheCommandPushesExecutionError)
{
    SCPI_ErrorPush(&m_context, SCPI_ERROR_DATA_OUT_OF_RANGE);  // an older error stays as it is
    m_recorder.action = [](scpi_t* c) {
        const char* data;
        size_t len = 0;
        // "#10" is a well-formed empty block, so the read succeeds with len 0 and pushes nothing.
        // Update then finds no error from this command and pushes -200, with its text cut to the
        // 14 characters "Parsing failed".
        if (!SCPI_ParamArbitraryBlock(c, &data, &len, true) || len == 0) {
            SCPI_ErrorUpdateEx(c, "Parsing failedXX", 14);
            return SCPI_RES_ERR;
        }
        return SCPI_RES_OK;
    };
    feed(":PAR #10\n");
    EXPECT_EQ(m_recorder.errors, std::vector<int>({-222, -200}));
    EXPECT_EQ(drainQueue(), Queue({"-222:", "-200:Parsing failed"}));

    // Also after an earlier command of the same message pushed an error.
    clearRecord();
    // FOO's -113 comes from an earlier command of the same message, so it is not updated, and -200
    // is still pushed.
    feed("FOO;:PAR #10\n");
    EXPECT_EQ(drainQueue(), Queue({"-113:", "-200:Parsing failed"}));
}

TEST_F(ScpiSmallQueue, UpdateLeavesTheOverflowMarkAlone)
{
    // The third push already puts -350 in the last slot, so the command's -222 is dropped and
    // Update must leave the text of the overflow entry alone.
    for (int i = 0; i < 3; ++i) SCPI_ErrorPush(&m_context, -221);
    m_recorder.action = [](scpi_t* c) {
        SCPI_ErrorPush(c, SCPI_ERROR_DATA_OUT_OF_RANGE);
        SCPI_ErrorUpdateEx(c, "Param 0", 0);
        return SCPI_RES_ERR;
    };
    feed(":PAR\n");
    EXPECT_EQ(drainQueue(), Queue({"-221:", "-221:", "-350:"}));
}

TEST_F(ScpiErrors, PushesSetTheEventBitOfTheirClass)
{
    struct Case {
        int16_t code;
        int bit;
    };
    // Each error class sets its own ESR bit; a positive code such as 42 counts as
    // device-dependent.
    const Case cases[] = {{-113, SCPI_ESR_CME}, {-222, SCPI_ESR_EXE}, {-363, SCPI_ESR_DDE},
                          {-400, SCPI_ESR_QYE}, {-600, SCPI_ESR_URQ}, {42, SCPI_ESR_DDE}};
    for (const auto& c : cases) {
        // *CLS between cases clears the ESR, so *ESR? reports only the bit of this case's push.
        SCPI_CoreCls(&m_context);
        SCPI_ErrorPush(&m_context, c.code);
        clearRecord();
        feed("*ESR?\n");
        EXPECT_EQ(m_recorder.output(), std::to_string(c.bit) + "\r\n") << c.code;
    }
}

TEST(ScpiErrorTranslate, GivesTheStandardTexts)
{
    struct Case {
        int16_t code;
        const char* text;
    };
    // A code outside the table, such as -999, gives "Unknown error".
    const Case cases[] = {
        {0, "No error"},
        {-102, "Syntax error"},
        {-104, "Data type error"},
        {-108, "Parameter not allowed"},
        {-109, "Missing parameter"},
        {-113, "Undefined header"},
        {-138, "Suffix not allowed"},
        {-151, "Invalid string data"},
        {-161, "Invalid block data"},
        {-200, "Execution error"},
        {-211, "Trigger ignored"},
        {-220, "Parameter error"},
        {-221, "Settings conflict"},
        {-222, "Data out of range"},
        {-223, "Too much data"},
        {-224, "Illegal parameter value"},
        {-225, "Out of memory"},
        {-230, "Data corrupt or stale"},
        {-254, "Media full"},
        {-256, "File name not found"},
        {-258, "Media protected"},
        {-294, "Incompatible type"},
        {-310, "System error"},
        {-320, "Storage fault"},
        {-350, "Queue overflow"},
        {-360, "Communication error"},
        {-363, "Input buffer overrun"},
        {-400, "Query error"},
        {-600, "User request"},
        {-999, "Unknown error"},
    };
    for (const auto& c : cases) EXPECT_STREQ(SCPI_ErrorTranslate(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace scpi_test
