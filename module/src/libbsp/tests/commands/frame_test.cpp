// The command frame on a small data base: enable checks, mandatory parameters, the limits
// text of each parameter type, the written-bytes check of queries and the error queue query.
#include "frame_harness.h"

#include "bsp/command_table.h"

#include <set>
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

// A parameter beyond the entry's refuses the command before any is read or applied: -108 with
// the index of the first one too many, whatever the others hold.
TEST_F(FrameTest, ParametersBeyondTheEntryRefuseTheCommandBeforeAnyIsRead)
{
    const RefusedCase cases[] = {
        {":TEST:COUN 5,1", "Error: -108, Param 1"},
        {":TEST:COUN 101,1", "Error: -108, Param 1"},
        {":TEST:DEL 1.5,2", "Error: -108, Param 1"},
        {":TEST:LEV -3,\"x,y\"", "Error: -108, Param 1"},
        {":TEST:SOUR EXT,EXT", "Error: -108, Param 1"},
        {":TEST:SOUR EXT , #13a,b", "Error: -108, Param 1"},
        {":TEST:PAIR 3,0.5,1", "Error: -108, Param 2"},
        {":TEST:FREQ 2000,,", "Error: -108, Param 1"},
        {":TEST:EMPT? 1", "Error: -108, Param 0"},
        // The enable check still comes first.
        {":TEST:DIS 1,2", "Error: -200, command is disabled"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.message);
        h.run(std::string(c.message) + "\n");
        EXPECT_EQ(h.nextError(), c.queueText);
        EXPECT_EQ(h.nextError(), "0, no errors");
        EXPECT_EQ(applied().calls, 0);
    }
}

TEST(FrameText, ATextBeyondTheEntryRefusesTheCommand)
{
    FrameHarness texts("text_db.yaml");
    texts.run(":TEST:NAME \"a,b\",c\n");
    EXPECT_EQ(texts.nextError(), "Error: -108, Param 1");
    EXPECT_EQ(applied().calls, 0);
    texts.run(":TEST:NAME \"a,b\"\n");
    EXPECT_EQ(applied().name, "a,b");
}

// The header a data base pattern is sent as: its optional nodes left out.
std::string headerOf(const char* pattern)
{
    std::string header;
    int depth = 0;
    for (const char* p = pattern; *p; ++p) {
        if (*p == '[')
            ++depth;
        else if (*p == ']')
            --depth;
        else if (depth == 0)
            header += *p;
    }
    return header;
}

// Every command of the module's library, with one parameter more than it takes, is refused by
// its frame before it reads one (the frame's "Param <i>", never the parser's -108 after the
// command ran).
TEST(ModuleFrames, EveryCommandRefusesOneParameterMoreBeforeItReadsAny)
{
    FrameHarness h{ModuleCommands{}};
    h.powerUp();
    // The commands that read a block after their entry's parameters.
    const std::set<uint32_t> blocks = {47, 89, 127, 167, 169, 205};
    const bsp::PositionTable& positions = bsp::modulePositions();
    int checked = 0;
    for (uint32_t p = 0; p < positions.size(); ++p) {
        const bsp::CommandRow& row = *positions.at(p);
        const SCPI_Command_t* entry = h.record()->scpi_yaml_cmdlist[p];
        if (!row.callback || !row.built || !entry || !entry->get_status()) continue;
        const unsigned taken = row.paramCount + (blocks.count(p) ? 1 : 0);
        std::string message = headerOf(entry->get_name()) + " 1";
        for (unsigned i = 0; i < taken; ++i) message += ",1";
        SCOPED_TRACE(message);
        EXPECT_EQ(h.run(message + "\n"), "");
        EXPECT_EQ(h.nextError(), "Error: -108, Param " + std::to_string(taken));
        EXPECT_EQ(h.nextError(), "0, no errors");
        ++checked;
    }
    EXPECT_GT(checked, 150);
}

TEST_F(FrameTest, ErrorQueryWithAParameterLosesNoError)
{
    SCPI_ErrorPush(h.context(), SCPI_ERROR_COMMAND);
    EXPECT_EQ(h.run(":SYST:ERR? 1\n"), "");
    EXPECT_EQ(h.nextError(), "Error: -100, no info");
    EXPECT_EQ(h.nextError(), "Error: -108, Param 0");
    EXPECT_EQ(h.nextError(), "0, no errors");
}

// The queued text is answered unquoted, so the bytes that are reply grammar (";", '"', "#", a
// line end), the escape itself and bytes outside printable ASCII come as \xNN.
TEST_F(FrameTest, ErrorQueryEscapesWhatWouldReadAsReplyGrammar)
{
    const struct {
        std::string queued;
        const char* answer;
    } cases[] = {
        {"invalid file name q;7e9;-3", "Error: -256, invalid file name q\\x3B7e9\\x3B-3"},
        {"invalid file name a\r\nb", "Error: -256, invalid file name a\\x0D\\x0Ab"},
        {"say \"hi\" \\x3B", "Error: -256, say \\x22hi\\x22 \\x5Cx3B"},
        {std::string("tab\there \x7F\xC3\xA9 end"), "Error: -256, tab\\x09here \\x7F\\xC3\\xA9 end"},
        // One trailing ";" is dropped before escaping, as ever.
        {"ends with a semicolon;", "Error: -256, ends with a semicolon"},
        {"ends with two;;", "Error: -256, ends with two\\x3B"},
        {"plain text, with (punctuation) ~", "Error: -256, plain text, with (punctuation) ~"},
        // "#" and a digit would read as a definite-length block after the earlier results.
        {"invalid file name x#210", "Error: -256, invalid file name x\\x23210"},
        {"#9999999999.flist", "Error: -256, \\x239999999999.flist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queued);
        SCPI_ErrorPushEx(h.context(), SCPI_ERROR_FILE_NAME_NOT_FOUND, c.queued.data(), c.queued.size());
        EXPECT_EQ(h.nextError(), c.answer);
    }
}

TEST_F(FrameTest, ErrorQueryAnswerStaysWithin255BytesAndCutsNoEscape)
{
    // "Error: -256, " is 13 bytes; 240 plain bytes leave 2, too few for an escape.
    std::string queued(240, 'a');
    queued += ";bcd";
    SCPI_ErrorPushEx(h.context(), SCPI_ERROR_FILE_NAME_NOT_FOUND, queued.data(), queued.size());
    EXPECT_EQ(h.nextError(), "Error: -256, " + std::string(240, 'a'));
    std::string longer(400, 'z');
    SCPI_ErrorPushEx(h.context(), SCPI_ERROR_FILE_NAME_NOT_FOUND, longer.data(), longer.size());
    EXPECT_EQ(h.nextError(), "Error: -256, " + std::string(242, 'z'));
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
