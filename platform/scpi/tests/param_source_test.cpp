// Running callbacks against a text outside SCPI_Input, as the recall of stored setups does.
#include <string>
#include <vector>

#include "scpi_test_fixture.h"

namespace scpi_test {
namespace {

class ScpiParamSource : public ScpiFixture {};

// A setting callback of the usual shape: one double, "Param 0" on a failure.
scpi_result_t frequencySetting(scpi_t* c)
{
    double value = 0;
    if (!SCPI_ParamDouble(c, &value, true)) {
        SCPI_ErrorUpdateEx(c, "Param 0", 0);
        return SCPI_RES_ERR;
    }
    recorder(c).tags.push_back(static_cast<int32_t>(value));
    return SCPI_RES_OK;
}

TEST_F(ScpiParamSource, CallbacksReadTheReplacedTextOutsideInput)
{
    scpi_param_source_t saved;
    SCPI_ParamSourceSave(&m_context, &saved);
    char text[256] = "1500\r\n";
    SCPI_ParamSourceReplace(&m_context, kFreq, text, std::string(text).size());
    EXPECT_EQ(frequencySetting(&m_context), SCPI_RES_OK);
    std::string("bogus\r\n").copy(text, 8);
    SCPI_ParamSourceReplace(&m_context, kFreq, text, 7);
    EXPECT_EQ(frequencySetting(&m_context), SCPI_RES_ERR);
    SCPI_ParamSourceRestore(&m_context, &saved);

    EXPECT_EQ(m_recorder.tags, std::vector<int32_t>({1500}));
    EXPECT_EQ(drainQueue(), std::vector<std::string>({"-104:Param 0"}));

    // The parser is unaffected for the next message.
    m_recorder.action = [](scpi_t* c) { return frequencySetting(c); };
    feed(":PAR 7\n");
    EXPECT_EQ(m_recorder.tags.back(), 7);
}

TEST_F(ScpiParamSource, ARecallInsideACommandRestoresItsParameters)
{
    // The running command reads a setup number, recalls two settings, then reads on.
    std::vector<std::string> events;
    m_recorder.action = [&](scpi_t* c) {
        uint32_t setup = 0;
        SCPI_ParamUInt32(c, &setup, true);
        events.push_back("setup " + std::to_string(setup));
        scpi_param_source_t saved;
        SCPI_ParamSourceSave(c, &saved);
        const char* texts[] = {"\"12.5\",ON\r\n", "-3\r\n"};
        for (const char* t : texts) {
            SCPI_ParamSourceReplace(c, kPow, t, std::string(t).size());
            double value = 0;
            SCPI_ParamDouble(c, &value, true);
            events.push_back("value " + std::to_string(static_cast<int>(value)));
            scpi_bool_t flag = false;
            if (SCPI_ParamBool(c, &flag, false)) events.push_back(flag ? "on" : "off");
        }
        SCPI_ParamSourceRestore(c, &saved);
        uint32_t more = 0;
        SCPI_ParamUInt32(c, &more, true);
        events.push_back("more " + std::to_string(more));
        return SCPI_RES_OK;
    };
    feed(":PAR 3, 4\n");
    // A quoted number is a string, not a number: the first recalled setting fails with -104.
    EXPECT_EQ(events, std::vector<std::string>({"setup 3", "value 0", "on", "value -3", "more 4"}));
    EXPECT_EQ(m_recorder.errors, std::vector<int>({SCPI_ERROR_DATA_TYPE_ERROR}));
}

// A recalled setting runs as its own command, whoever started the recall: the callback reads
// the tag given with the text, and the saved source brings the outer tag back.
TEST_F(ScpiParamSource, AReplacedSourceCarriesTheTagOfItsCommand)
{
    const auto recallTwo = [](scpi_t* c, std::vector<int32_t>& tags) {
        tags.push_back(SCPI_CmdTag(c));
        scpi_param_source_t saved;
        SCPI_ParamSourceSave(c, &saved);
        SCPI_ParamSourceReplace(c, kFreq, "1\r\n", 3);
        tags.push_back(SCPI_CmdTag(c));
        SCPI_ParamSourceReplace(c, kPow, "2\r\n", 3);
        tags.push_back(SCPI_CmdTag(c));
        SCPI_ParamSourceRestore(c, &saved);
        tags.push_back(SCPI_CmdTag(c));
    };
    // Outside a command, as at power-up.
    std::vector<int32_t> outside;
    recallTwo(&m_context, outside);
    EXPECT_EQ(outside, std::vector<int32_t>({0, kFreq, kPow, 0}));

    // Inside the command that asked for the recall.
    std::vector<int32_t> inside;
    m_recorder.action = [&](scpi_t* c) {
        recallTwo(c, inside);
        return SCPI_RES_OK;
    };
    feed(":PAR\n");
    EXPECT_EQ(inside, std::vector<int32_t>({kPar, kFreq, kPow, kPar}));
    EXPECT_EQ(SCPI_CmdTag(&m_context), 0);  // and nothing stays behind after the message
}

TEST_F(ScpiParamSource, AReplacedTextEndsAtItsCommandSeparator)
{
    SCPI_ParamSourceReplace(&m_context, kFreq, "1;FREQ 2", 8);
    double first = 0;
    double second = 0;
    EXPECT_TRUE(SCPI_ParamDouble(&m_context, &first, true));
    EXPECT_FALSE(SCPI_ParamDouble(&m_context, &second, false));
    EXPECT_EQ(first, 1.0);
    EXPECT_TRUE(m_recorder.errors.empty());
}

}  // namespace
}  // namespace scpi_test
