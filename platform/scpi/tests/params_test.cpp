// Each parameter type: what it accepts, the value it gives, and the error it pushes otherwise.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "scpi_test_fixture.h"

namespace scpi_test {
namespace {

// Selects which SCPI_Param function readOne calls and how it renders the value.
enum class Kind {
    Double,
    Float,
    UInt32,
    Int32,
    UInt64,
    Bool,
    Choice,
    Text,
    Block
};

// The list ends with a NULL name. Tags 0 and 1 each appear twice, once under a word and once under
// a numeric-looking name, and every name is matched as text.
const scpi_choice_def_t kChoices[] = {
    {"NORMal", 0}, {"UPDown", 1}, {"0", 0}, {"1", 1}, {"10e6", 2}, {"BUS", 3}, {NULL, -1},
};

// Reads one parameter of the kind and renders the value as text ("" when refused).
std::string readOne(scpi_t* c, Kind kind, bool mandatory = true)
{
    char text[64];
    switch (kind) {
    case Kind::Double: {
        double v = 0;
        if (!SCPI_ParamDouble(c, &v, mandatory)) return "";
        // %.17g prints enough digits to round-trip a double, so "123456789.123456789" reads back
        // as 123456789.12345679.
        std::snprintf(text, sizeof text, "%.17g", v);
        return text;
    }
    case Kind::Float: {
        float v = 0;
        if (!SCPI_ParamFloat(c, &v, mandatory)) return "";
        // %.9g is enough to round-trip a float. The float is widened to double for snprintf.
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
        return text;
    }
    case Kind::UInt32: {
        uint32_t v = 0;
        return SCPI_ParamUInt32(c, &v, mandatory) ? std::to_string(v) : "";
    }
    case Kind::Int32: {
        int32_t v = 0;
        return SCPI_ParamInt32(c, &v, mandatory) ? std::to_string(v) : "";
    }
    case Kind::UInt64: {
        uint64_t v = 0;
        return SCPI_ParamUInt64(c, &v, mandatory) ? std::to_string(v) : "";
    }
    case Kind::Bool: {
        scpi_bool_t v = false;
        return SCPI_ParamBool(c, &v, mandatory) ? (v ? "true" : "false") : "";
    }
    case Kind::Choice: {
        int32_t v = -1;
        return SCPI_ParamChoice(c, kChoices, &v, mandatory) ? std::to_string(v) : "";
    }
    case Kind::Text: {
        char buffer[32];
        // copied starts at 99, so a call that leaves it untouched fails the size comparison below.
        size_t copied = 99;
        if (!SCPI_ParamCopyText(c, buffer, sizeof buffer, &copied, mandatory)) return "";
        // The copied count must equal the string length, which means the terminator is not
        // counted.
        if (copied != std::string(buffer).size()) return "bad copied count";
        // Brackets keep an accepted empty text ("[]") distinct from a refusal ("").
        return "[" + std::string(buffer) + "]";
    }
    case Kind::Block: {
        const char* data = nullptr;
        size_t len = 0;
        if (!SCPI_ParamArbitraryBlock(c, &data, &len, mandatory)) return "";
        // The block is built from the pointer and length rather than up to a terminator, because
        // its bytes may include separators and newlines.
        return "[" + std::string(data, len) + "]";
    }
    }
    // Not reached for any listed Kind. It keeps every path returning a value.
    return "";
}

// One row of a table: the parameter text, the rendered value and the single error expected.
struct ParamCase {
    Kind kind;
    const char* parameters;  // as they follow ":PAR " in a message
    const char* value;       // "" when refused
    int error;               // 0 when accepted
};

class ScpiParams : public ScpiFixture {
protected:
    // Clears the record so each case checks only its own errors. The check then requires exactly
    // one error for a refusal and none for an acceptance.
    void run(const ParamCase& c)
    {
        clearRecord();
        std::string read;
        m_recorder.action = [&](scpi_t* context) {
            read = readOne(context, c.kind);
            // Returning SCPI_RES_ERR on a refusal keeps the parameter left unread from also being
            // reported as not allowed.
            return read.empty() ? SCPI_RES_ERR : SCPI_RES_OK;
        };
        feed(std::string(":PAR ") + c.parameters + "\n");
        EXPECT_EQ(read, c.value) << c.parameters;
        EXPECT_EQ(m_recorder.errors, c.error ? std::vector<int>{c.error} : std::vector<int>{}) << c.parameters;
    }
};

// Letters after a number count as a suffix, even a bare "e" as in "1e". NaN and INF are illegal
// values, and strings, #H numbers and blocks are type errors. Integers accept an exponent only
// when the result is whole, so "1e3" is 1000 but "1.5" is refused. "-1" is out of range for
// unsigned while "-0" gives 0. UInt64 takes 1e19 but not 2e19.
TEST_F(ScpiParams, NumbersArePlainDecimalsWithoutSuffix)
{
    const ParamCase cases[] = {
        {Kind::Double, "1.5e9", "1500000000", 0},
        {Kind::Double, " +2.5 ", "2.5", 0},
        {Kind::Double, ".5", "0.5", 0},
        {Kind::Double, "5.", "5", 0},
        {Kind::Double, "-1E-3", "-0.001", 0},
        {Kind::Double, "123456789.123456789", "123456789.12345679", 0},
        {Kind::Double, "1.5GHz", "", SCPI_ERROR_SUFFIX_NOT_ALLOWED},
        {Kind::Double, "1.5 GHZ", "", SCPI_ERROR_SUFFIX_NOT_ALLOWED},
        {Kind::Double, "1e", "", SCPI_ERROR_SUFFIX_NOT_ALLOWED},
        {Kind::Double, "NaN", "", SCPI_ERROR_ILLEGAL_PARAMETER_VALUE},
        {Kind::Double, "INF", "", SCPI_ERROR_ILLEGAL_PARAMETER_VALUE},
        {Kind::Double, "-inf", "", SCPI_ERROR_ILLEGAL_PARAMETER_VALUE},
        {Kind::Double, "1e999", "", SCPI_ERROR_DATA_OUT_OF_RANGE},
        {Kind::Double, "abc", "", SCPI_ERROR_DATA_TYPE_ERROR},
        {Kind::Double, "#H1F", "", SCPI_ERROR_DATA_TYPE_ERROR},
        {Kind::Double, "\"1\"", "", SCPI_ERROR_DATA_TYPE_ERROR},
        {Kind::Double, "#13abc", "", SCPI_ERROR_DATA_TYPE_ERROR},
        {Kind::Double, "1.2.3", "", SCPI_ERROR_SYNTAX},
        {Kind::Double, "", "", SCPI_ERROR_MISSING_PARAMETER},
        {Kind::Float, "3.25", "3.25", 0},
        {Kind::Float, "-12.5", "-12.5", 0},
        {Kind::Float, "1e39", "", SCPI_ERROR_DATA_OUT_OF_RANGE},
        {Kind::Float, "nan", "", SCPI_ERROR_ILLEGAL_PARAMETER_VALUE},
        {Kind::UInt32, "42", "42", 0},
        {Kind::UInt32, "+7", "7", 0},
        {Kind::UInt32, "4294967295", "4294967295", 0},
        {Kind::UInt32, "1e3", "1000", 0},
        {Kind::UInt32, "4294967296", "", SCPI_ERROR_DATA_OUT_OF_RANGE},
        {Kind::UInt32, "-1", "", SCPI_ERROR_DATA_OUT_OF_RANGE},
        {Kind::UInt32, "-0", "0", 0},
        {Kind::UInt32, "1.5", "", SCPI_ERROR_DATA_TYPE_ERROR},
        {Kind::UInt32, "0x10", "", SCPI_ERROR_SUFFIX_NOT_ALLOWED},
        {Kind::UInt32, "ON", "", SCPI_ERROR_DATA_TYPE_ERROR},
        {Kind::Int32, "-2147483648", "-2147483648", 0},
        {Kind::Int32, "2147483647", "2147483647", 0},
        {Kind::Int32, "2147483648", "", SCPI_ERROR_DATA_OUT_OF_RANGE},
        {Kind::Int32, "-3e2", "-300", 0},
        {Kind::UInt64, "18446744073709551615", "18446744073709551615", 0},
        {Kind::UInt64, "18446744073709551616", "", SCPI_ERROR_DATA_OUT_OF_RANGE},
        {Kind::UInt64, "1e19", "10000000000000000000", 0},
        {Kind::UInt64, "2e19", "", SCPI_ERROR_DATA_OUT_OF_RANGE},
        {Kind::UInt64, "99999999999999999999999", "", SCPI_ERROR_DATA_OUT_OF_RANGE},
    };
    for (const auto& c : cases) run(c);
}

// Words and numbers are both accepted: "5" is true while "0.4" reads as false. A quoted "ON" is a
// string and so a type error.
TEST_F(ScpiParams, BooleansAreOnOffOrNumbers)
{
    const ParamCase cases[] = {
        {Kind::Bool, "ON", "true", 0},
        {Kind::Bool, "off", "false", 0},
        {Kind::Bool, "1", "true", 0},
        {Kind::Bool, "0", "false", 0},
        {Kind::Bool, "5", "true", 0},
        {Kind::Bool, "0.4", "false", 0},
        {Kind::Bool, "MAYBE", "", SCPI_ERROR_ILLEGAL_PARAMETER_VALUE},
        {Kind::Bool, "\"ON\"", "", SCPI_ERROR_DATA_TYPE_ERROR},
        {Kind::Bool, "1V", "", SCPI_ERROR_SUFFIX_NOT_ALLOWED},
        {Kind::Bool, "nan", "", SCPI_ERROR_ILLEGAL_PARAMETER_VALUE},
    };
    for (const auto& c : cases) run(c);
}

// Names match without regard to case, in short form (the capitals) or long form, so "UPD" and
// "UPDOWN" match while "UPDO" does not. Numbers are compared as text: "1e7" equals 10e6 in value
// yet is refused, and "2" is refused too.
TEST_F(ScpiParams, ChoicesMatchByText)
{
    const ParamCase cases[] = {
        {Kind::Choice, "NORM", "0", 0},
        {Kind::Choice, "normal", "0", 0},
        {Kind::Choice, "UPD", "1", 0},
        {Kind::Choice, "UPDOWN", "1", 0},
        {Kind::Choice, "UPDO", "", SCPI_ERROR_ILLEGAL_PARAMETER_VALUE},
        {Kind::Choice, "1", "1", 0},
        {Kind::Choice, "0", "0", 0},
        {Kind::Choice, "10e6", "2", 0},
        {Kind::Choice, "10E6", "2", 0},
        {Kind::Choice, "1e7", "", SCPI_ERROR_ILLEGAL_PARAMETER_VALUE},
        {Kind::Choice, "2", "", SCPI_ERROR_ILLEGAL_PARAMETER_VALUE},
        {Kind::Choice, "bus", "3", 0},
        {Kind::Choice, "\"BUS\"", "", SCPI_ERROR_DATA_TYPE_ERROR},
        {Kind::Choice, "#13BUS", "", SCPI_ERROR_DATA_TYPE_ERROR},
        {Kind::Choice, "", "", SCPI_ERROR_MISSING_PARAMETER},
    };
    for (const auto& c : cases) run(c);
}

// Raw text loses its surrounding blanks. Inside quotes, a doubled quote stands for one, and ";"
// and "," are kept. A 32-byte buffer holds 31 characters plus the terminator, so 32 characters is
// too much data. Anything after the closing quote is a syntax error.
TEST_F(ScpiParams, TextIsQuotedOrRaw)
{
    const ParamCase cases[] = {
        {Kind::Text, "10.0.0.5", "[10.0.0.5]", 0},
        {Kind::Text, "\"24.12.2025 18:30\"", "[24.12.2025 18:30]", 0},
        {Kind::Text, "  raw text  ", "[raw text]", 0},
        {Kind::Text, "\"a\"\"b\"", "[a\"b]", 0},
        {Kind::Text, "'x y'", "[x y]", 0},
        {Kind::Text, "'it''s'", "[it's]", 0},
        {Kind::Text, "\"a;b,c\"", "[a;b,c]", 0},
        {Kind::Text, "\"\"", "[]", 0},
        {Kind::Text, "\"0123456789012345678901234567890\"", "[0123456789012345678901234567890]", 0},
        {Kind::Text, "\"01234567890123456789012345678901\"", "", SCPI_ERROR_TOO_MUCH_DATA},
        {Kind::Text, "\"abc\"def", "", SCPI_ERROR_SYNTAX},
        {Kind::Text, "#13abc", "", SCPI_ERROR_DATA_TYPE_ERROR},
        {Kind::Text, "", "", SCPI_ERROR_MISSING_PARAMETER},
    };
    for (const auto& c : cases) run(c);
}

// In "#210...", the digit 2 means two length digits and 10 is the length. The ten bytes include a
// newline, ";" and quotes, all taken as data. "#14ab\r\n  " keeps the CR LF inside its four bytes
// and drops the blanks after them. "#0" takes the rest of the parameter as data. "#5x" lacks its
// length digits, and "#15helloX" has a byte beyond the announced length.
TEST_F(ScpiParams, BlocksPointIntoTheInput)
{
    const ParamCase cases[] = {
        {Kind::Block, "#15hello", "[hello]", 0},
        {Kind::Block, "#210ab\n;,\"'#9c", "[ab\n;,\"'#9c]", 0},
        {Kind::Block, "#10", "[]", 0},
        {Kind::Block, "#13ab ", "[ab ]", 0},  // blanks inside the block are data
        {Kind::Block, "#14ab\r\n  ", "[ab\r\n]", 0},
        {Kind::Block, "#0raw bytes", "[raw bytes]", 0},
        {Kind::Block, "#5x", "", SCPI_ERROR_INVALID_BLOCK_DATA},
        {Kind::Block, "#15helloX", "", SCPI_ERROR_INVALID_BLOCK_DATA},
        {Kind::Block, "hello", "", SCPI_ERROR_DATA_TYPE_ERROR},
        {Kind::Block, "\"hello\"", "", SCPI_ERROR_DATA_TYPE_ERROR},
        {Kind::Block, "", "", SCPI_ERROR_MISSING_PARAMETER},
    };
    for (const auto& c : cases) run(c);
}

TEST_F(ScpiParams, SeveralParametersInOrderAndLeftovers)
{
    std::vector<std::string> read;
    m_recorder.action = [&](scpi_t* c) {
        read = {readOne(c, Kind::Double), readOne(c, Kind::Bool), readOne(c, Kind::Text), readOne(c, Kind::Block),
                readOne(c, Kind::Choice, false)};
        return SCPI_RES_OK;
    };
    // Blanks around commas are ignored, and the ";" inside the block "#13a;c" is data, not a
    // command separator. The fifth, optional read finds nothing and returns "" without an error.
    feed(":PAR 1.5 , ON,\"t,x\" ,#13a;c\n");
    EXPECT_EQ(read, std::vector<std::string>({"1.5", "true", "[t,x]", "[a;c]", ""}));
    EXPECT_TRUE(m_recorder.errors.empty());  // an optional parameter may be absent

    m_recorder.action = [&](scpi_t* c) {
        readOne(c, Kind::Double);
        return SCPI_RES_OK;
    };
    clearRecord();
    // The second parameter is never read, which gives one not-allowed error.
    feed(":PAR 1,2\n");
    EXPECT_EQ(m_recorder.errors, std::vector<int>({SCPI_ERROR_PARAMETER_NOT_ALLOWED}));

    // Parameters a callback never reads are not allowed either; a failing callback is not
    // charged with them.
    m_recorder.action = [](scpi_t*) { return SCPI_RES_OK; };
    clearRecord();
    // :PAR leaves its 1 unread and *WAI leaves its 2 unread, so each is charged once.
    feed(":PAR 1;*WAI 2\n");
    EXPECT_EQ(m_recorder.errors,
              std::vector<int>({SCPI_ERROR_PARAMETER_NOT_ALLOWED, SCPI_ERROR_PARAMETER_NOT_ALLOWED}));
    // A callback that fails is charged only with the error it pushed itself.
    m_recorder.action = [](scpi_t* c) {
        SCPI_ErrorPush(c, SCPI_ERROR_SETTINGS_CONFLICT);
        return SCPI_RES_ERR;
    };
    clearRecord();
    feed(":PAR 1\n");
    EXPECT_EQ(m_recorder.errors, std::vector<int>({SCPI_ERROR_SETTINGS_CONFLICT}));
}

TEST_F(ScpiParams, UnreadCountSeesEveryParameterLeftAndReadsNothing)
{
    // before is the count on entry, and after is the count once the first parameter has been
    // consumed.
    const struct {
        const char* parameters;
        size_t before;  // before anything is read
        size_t after;   // after the first parameter was read as text or block
    } cases[] = {
        {"", 0, 0},          {"   ", 0, 0},         {"1", 1, 0},        {"1,2", 2, 1},      {" 2.1e9 , 5 ", 2, 1},
        {"\"a,b\",c", 2, 1}, {"\"a\"\"b,\"", 1, 0}, {"#13a,c,d", 2, 1}, {"#15a,b,c", 1, 0}, {"x,,y", 3, 2},
        {"1,", 1, 0},        {"'a,b',c", 2, 1},
    };
    for (const auto& c : cases) {
        clearRecord();
        std::vector<size_t> counts;
        m_recorder.action = [&](scpi_t* context) {
            counts.push_back(SCPI_ParamUnreadCount(context));
            counts.push_back(SCPI_ParamUnreadCount(context));  // counting moved nothing
            // A parameter starting with '#' is read as a block and anything else as text, so
            // quoted and block forms are consumed whole.
            if (c.before > 0) readOne(context, c.parameters[0] == '#' ? Kind::Block : Kind::Text);
            counts.push_back(SCPI_ParamUnreadCount(context));
            // Skips the leftovers so they push no not-allowed errors that would spill into the
            // next case.
            SCPI_ParamSkipAll(context);
            return SCPI_RES_OK;
        };
        feed(std::string(":PAR ") + c.parameters + "\n");
        EXPECT_EQ(counts, std::vector<size_t>({c.before, c.before, c.after})) << c.parameters;
    }
    // Outside a command there is nothing to read.
    EXPECT_EQ(SCPI_ParamUnreadCount(&m_context), 0u);
    // A null context gives 0 as well.
    EXPECT_EQ(SCPI_ParamUnreadCount(nullptr), 0u);
}

TEST_F(ScpiParams, EmptyParameterBetweenSeparatorsIsASyntaxError)
{
    std::vector<std::string> read;
    m_recorder.action = [&](scpi_t* c) {
        // Both reads are optional, so only the empty first parameter can push an error.
        read = {readOne(c, Kind::Double, false), readOne(c, Kind::Double, false)};
        return SCPI_RES_OK;
    };
    feed(":PAR ,2\n");
    // The empty first parameter is refused with a syntax error, yet the second read still gets 2.
    EXPECT_EQ(read, std::vector<std::string>({"", "2"}));
    EXPECT_EQ(m_recorder.errors, std::vector<int>({SCPI_ERROR_SYNTAX}));
}

// Tag 1 is listed as "UPDown" and as "1", and the lookup returns the first. Tag 7 is absent, so
// the call returns false.
TEST(ScpiChoiceToName, GivesTheFirstNameOfATag)
{
    const char* name = nullptr;
    EXPECT_TRUE(SCPI_ChoiceToName(kChoices, 1, &name));
    EXPECT_STREQ(name, "UPDown");
    EXPECT_TRUE(SCPI_ChoiceToName(kChoices, 2, &name));
    EXPECT_STREQ(name, "10e6");
    EXPECT_FALSE(SCPI_ChoiceToName(kChoices, 7, &name));
}

}  // namespace
}  // namespace scpi_test
