// Header matching: SCPI_Match on its own, and dispatch through SCPI_Input with relative headers.
#include <string>
#include <vector>

#include "scpi_test_fixture.h"

namespace scpi_test {
namespace {

// One row of the table: the pattern is in command-table form (upper case marks the short form,
// brackets mark optional nodes), and matches says whether SCPI_Match must accept the header.
struct MatchCase {
    const char* pattern;
    const char* header;
    bool matches;
};

TEST(ScpiMatch, FollowsScpiKeywordRules)
{
    // The rows pin the keyword rule. A node matches its short form or its full long form in any
    // case, so "SOURC" and "FRE" fail. A trailing "?" must be on both sides or neither. An
    // optional group such as "[:B:C]" is given whole or left out whole, so "TEST:A:B" fails.
    const MatchCase cases[] = {
        {"[:SOURce]:FREQuency", "FREQ", true},
        {"[:SOURce]:FREQuency", ":FREQ", true},
        {"[:SOURce]:FREQuency", "SOUR:FREQ", true},
        {"[:SOURce]:FREQuency", ":SOURCE:FREQUENCY", true},
        {"[:SOURce]:FREQuency", "sour:freq", true},
        {"[:SOURce]:FREQuency", "Frequency", true},
        {"[:SOURce]:FREQuency", "SOURC:FREQ", false},  // neither short nor long form
        {"[:SOURce]:FREQuency", "FREQUENC", false},
        {"[:SOURce]:FREQuency", "FRE", false},
        {"[:SOURce]:FREQuency", "FREQ?", false},
        {"[:SOURce]:FREQuency", "SOUR", false},
        {"[:SOURce]:FREQuency", "SOUR:FREQ:CW", false},
        {"[:SOURce]:FREQuency?", "FREQ?", true},
        {"[:SOURce]:FREQuency?", "FREQ", false},
        {":OUTPut[:STATe]", "OUTP", true},
        {":OUTPut[:STATe]", "outp:stat", true},
        {":OUTPut[:STATe]", "OUTPUT:STATE", true},
        {":OUTPut[:STATe]", "STAT", false},
        {"OUTPut[:STATe]", ":OUTP", true},
        {"*IDN?", "*IDN?", true},
        {"*IDN?", "*idn?", true},
        {"*IDN?", "IDN?", false},
        {"*IDN?", "*IDN", false},
        {"*RST", "*RST", true},
        {"STATus:QUEStionable[:EVENt]?", ":STAT:QUES?", true},
        {"STATus:QUEStionable[:EVENt]?", "STATUS:QUESTIONABLE:EVENT?", true},
        {":SYSTem:ERRor[:NEXT]?", "SYST:ERR?", true},
        {":SYSTem:ERRor[:NEXT]?", "SYST:ERR:NEXT?", true},
        {"[:INTernal]:INFormation:RFRevision?", "INF:RFR?", true},
        {"[:INTernal]:INFormation:RFRevision?", ":INT:INF:RFR?", true},
        {"[:SOURce]:ROSCillator:OUTP:FREQuency", "ROSC:OUTP:FREQ", true},
        {":TEST:A[:B:C]", "TEST:A", true},
        {":TEST:A[:B:C]", "TEST:A:B:C", true},
        {":TEST:A[:B:C]", "TEST:A:B", false},
        {":TEST:A[:B:C]", "TEST:A:C", false},
        // ill-formed patterns match nothing
        {"[:SOURce:FREQuency", "FREQ", false},
        {"FREQuency#", "FREQ", false},
        {"", "", false},
        // ill-formed headers match nothing
        {"[:SOURce]:FREQuency", "", false},
        {"[:SOURce]:FREQuency", ":", false},
        {"[:SOURce]:FREQuency", "FREQ:", false},
        {"[:SOURce]:FREQuency", "::FREQ", false},
        {"[:SOURce]:FREQuency?", "FREQ??", false},
        {"[:SOURce]:FREQuency", "1FREQ", false},
        {"[:SOURce]:FREQuency", "FREQ 1", false},
    };
    // The length passed is the header's own size, so the test does not rely on SCPI_Match stopping
    // at a terminator.
    for (const auto& c : cases) {
        EXPECT_EQ(SCPI_Match(c.pattern, c.header, std::string(c.header).size()), c.matches)
            << c.pattern << " vs " << c.header;
    }
}

TEST(ScpiMatch, UsesOnlyTheGivenLength)
{
    // With length 5 the header is "FREQ?", which matches the query pattern. With 4 it is "FREQ",
    // which lacks the "?" and fails, so the bytes past the length are not taken into account.
    const char header[] = "FREQ?xyz";
    EXPECT_TRUE(SCPI_Match("[:SOURce]:FREQuency?", header, 5));
    EXPECT_FALSE(SCPI_Match("[:SOURce]:FREQuency?", header, 4));
}

// Expected outcome of one message: the tags of the probe rows that ran, in order, and the error
// codes reported through the interface.
struct DispatchCase {
    const char* message;
    std::vector<int32_t> tags;  // probe commands run, in order
    std::vector<int> errors;
};

class ScpiDispatch : public ScpiFixture {};

// Each message is one line. After a compound header, the next command in the same message is
// looked up under the same parent node: ":SOUR:FREQ 1;POW 2" runs POW under SOURce, while a
// leading ":" or a new message starts again at the root. ":DUP" runs only the first of the two
// matching rows. ":STATUS:FIRST" fails because STATUS is neither STAT nor STATe.
TEST_F(ScpiDispatch, RunsTheFirstMatchingEntryOfEachCommand)
{
    const DispatchCase cases[] = {
        {":SOUR:FREQ 1\n", {kFreq}, {}},
        {"freq?\n", {kFreqQ}, {}},
        {"FREQ?;POW?\n", {kFreqQ, kPowQ}, {}},
        {":SOUR:FREQ 1;POW 2\n", {kFreq, kPow}, {}},                        // relative to :SOUR
        {":SOUR:AM:STAT 1;INT:FREQ 5\n", {kAmStat, kAmIntFreq}, {}},        // relative to :SOUR:AM
        {":SOUR:AM:STAT 1;:FREQ 2\n", {kAmStat, kFreq}, {}},                // ":" restarts at the root
        {":OUTP:STAT 1;FREQ 2\n", {kOutp}, {SCPI_ERROR_UNDEFINED_HEADER}},  // :OUTP:FREQ does not exist
        {":SYST:COMM:LAN:IPAD 1;MASK 2\n", {kLanIpad, kLanMask}, {}},
        {"*CLS;FREQ 1\n", {kFreq}, {}},  // common commands keep the path
        {":SOUR:FREQ 1;*WAI;POW 2\n", {kFreq, kPow}, {}},
        {"FREQ 1;;POW 2;\n", {kFreq, kPow}, {}},  // empty commands are skipped
        {":DUP\n", {kDupFirst}, {}},
        {":STAT:FIRS\n", {kStateFirst}, {}},
        {":STATE:FIRST\n", {kStateFirst}, {}},
        {":STATUS:FIRST\n", {}, {SCPI_ERROR_UNDEFINED_HEADER}},
        {"FOO\n", {}, {SCPI_ERROR_UNDEFINED_HEADER}},
        {"FOO;FREQ 1\n", {kFreq}, {SCPI_ERROR_UNDEFINED_HEADER}},
        {"FREQ,1\n", {}, {SCPI_ERROR_SYNTAX}},
        {"12\n", {}, {SCPI_ERROR_SYNTAX}},
        {"\"FREQ\"\n", {}, {SCPI_ERROR_SYNTAX}},
        {":NOC\n", {}, {SCPI_ERROR_UNDEFINED_HEADER}},
        {"  \t FREQ 1 \r\n", {kFreq}, {}},
    };
    // The probe takes every parameter, so the outcome turns on header dispatch rather than on
    // parameter handling.
    m_recorder.action = [](scpi_t* c) {
        SCPI_ParamSkipAll(c);
        return SCPI_RES_OK;
    };
    for (const auto& c : cases) {
        // clearRecord drops the previous case's record but keeps this action.
        clearRecord();
        EXPECT_TRUE(feed(c.message));
        EXPECT_EQ(m_recorder.tags, c.tags) << c.message;
        EXPECT_EQ(m_recorder.errors, c.errors) << c.message;
        // Every case, with or without errors, ends in exactly one flush.
        EXPECT_EQ(m_recorder.flushes, 1) << c.message;
    }
}

TEST_F(ScpiDispatch, RelativePathsDoNotCarryIntoTheNextMessage)
{
    m_recorder.action = [](scpi_t* c) {
        SCPI_ParamSkipAll(c);
        return SCPI_RES_OK;
    };
    // The first message leaves the parser under :SOURce:AM. The second is a new message, so
    // "INT:FREQ" is looked up from the root and fails.
    feed(":SOUR:AM:STAT 1\n");
    feed("INT:FREQ 5\n");  // root-relative in a new message: no such command at the root
    EXPECT_EQ(m_recorder.tags, std::vector<int32_t>({kAmStat}));
    EXPECT_EQ(m_recorder.errors, std::vector<int>({SCPI_ERROR_UNDEFINED_HEADER}));
}

}  // namespace
}  // namespace scpi_test
