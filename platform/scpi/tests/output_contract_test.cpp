// What leaves through the callbacks: one write per value, "," as a write of its own, no ";",
// "\r\n" only after a message with results, the block header after arbitrary_remaining is set,
// one flush per message.
#include <cstring>
#include <string>
#include <vector>

#include "scpi_test_fixture.h"

namespace scpi_test {
namespace {

using Writes = std::vector<std::string>;

// Fixture whose query helper runs a single query message and returns only the writes that message
// produced.
class ScpiOutput : public ScpiFixture {
protected:
    // Clears the record first so writes from earlier calls are not counted. Installs the lambda as
    // the :PAR? callback, feeds one message and returns a copy of every write in order, including
    // the closing "\r\n".
    Writes query(std::function<void(scpi_t*)> results)
    {
        clearRecord();
        // The callback always reports SCPI_RES_OK, so the only thing that differs between uses is
        // what the lambda writes.
        m_recorder.action = [results](scpi_t* c) {
            results(c);
            return SCPI_RES_OK;
        };
        feed(":PAR?\n");
        return m_recorder.writes;
    }
};

// Each case pairs one result call with its exact text. 1.0 / 3 shows that doubles keep 15
// significant digits, and 12.345678f shows that floats keep 6. Bases 16, 8 and 2 get the #H, #Q
// and #B prefixes, so 8 in base 8 becomes "#Q10".
TEST_F(ScpiOutput, EachResultTypeIsOneWriteInItsFormat)
{
    struct Case {
        std::function<size_t(scpi_t*)> write;
        const char* text;
    };
    const Case cases[] = {
        {[](scpi_t* c) { return SCPI_ResultDouble(c, 1.5e9); }, "1500000000"},
        {[](scpi_t* c) { return SCPI_ResultDouble(c, 1.0 / 3); }, "0.333333333333333"},
        {[](scpi_t* c) { return SCPI_ResultDouble(c, -2.5e-12); }, "-2.5e-12"},
        {[](scpi_t* c) { return SCPI_ResultFloat(c, 0.1f); }, "0.1"},
        {[](scpi_t* c) { return SCPI_ResultFloat(c, 12.345678f); }, "12.3457"},
        {[](scpi_t* c) { return SCPI_ResultInt32(c, -5); }, "-5"},
        {[](scpi_t* c) { return SCPI_ResultUInt32Base(c, 4000000000u, 10); }, "4000000000"},
        {[](scpi_t* c) { return SCPI_ResultUInt32Base(c, 255, 16); }, "#HFF"},
        {[](scpi_t* c) { return SCPI_ResultUInt32Base(c, 8, 8); }, "#Q10"},
        {[](scpi_t* c) { return SCPI_ResultUInt32Base(c, 5, 2); }, "#B101"},
        {[](scpi_t* c) { return SCPI_ResultUInt32Base(c, 0, 2); }, "#B0"},
        {[](scpi_t* c) { return SCPI_ResultUInt64Base(c, 18446744073709551615ull, 10); }, "18446744073709551615"},
        {[](scpi_t* c) { return SCPI_ResultUInt64Base(c, 0xDEADBEEF01ull, 16); }, "#HDEADBEEF01"},
        {[](scpi_t* c) { return SCPI_ResultBool(c, true); }, "1"},
        {[](scpi_t* c) { return SCPI_ResultBool(c, false); }, "0"},
        {[](scpi_t* c) { return SCPI_ResultText(c, "AUTO"); }, "\"AUTO\""},
        {[](scpi_t* c) { return SCPI_ResultText(c, "say \"hi\""); }, "\"say \"\"hi\"\"\""},
        {[](scpi_t* c) { return SCPI_ResultCharacters(c, "10e6xyz", 4); }, "10e6"},
    };
    // For every case there must be exactly two writes, the value and then "\r\n". The returned
    // count equals the value text's length, so the terminator is not included in it.
    for (const auto& c : cases) {
        size_t returned = 0;
        const Writes writes = query([&](scpi_t* ctx) { returned = c.write(ctx); });
        EXPECT_EQ(writes, Writes({c.text, "\r\n"}));
        EXPECT_EQ(returned, std::strlen(c.text)) << c.text;
    }
    // An unsupported base such as 7 returns 0 and writes nothing. Because no result was written,
    // no "\r\n" follows either.
    EXPECT_EQ(query([](scpi_t* c) { EXPECT_EQ(SCPI_ResultUInt32Base(c, 5, 7), 0u); }), Writes());
}

TEST_F(ScpiOutput, ValuesOfOneCommandAreSeparatedByACommaWrite)
{
    // Three values of one command give five writes, with each "," sent on its own between the
    // values.
    EXPECT_EQ(query([](scpi_t* c) {
                  SCPI_ResultInt32(c, 1);
                  SCPI_ResultInt32(c, 2);
                  SCPI_ResultText(c, "x");
              }),
              Writes({"1", ",", "2", ",", "\"x\"", "\r\n"}));
}

// Three queries in one message: the library puts neither "," nor ";" between the answers of
// different commands. A single "\r\n" ends the message, and *OPC? answers "1".
TEST_F(ScpiOutput, ResultsOfSuccessiveCommandsAreNotJoinedByTheLibrary)
{
    m_recorder.action = [](scpi_t* c) {
        SCPI_ResultInt32(c, SCPI_CmdTag(c));
        return SCPI_RES_OK;
    };
    feed(":PAR?;:PAR?;*OPC?\n");
    EXPECT_EQ(m_recorder.writes, Writes({std::to_string(kParQ), std::to_string(kParQ), "1", "\r\n"}));
    EXPECT_EQ(m_recorder.flushes, 1);
}

// The messages cover a setting, an empty line, a bare "\r\n", an unknown header, a mix of these,
// and a lone ";". None of them writes anything, and each is flushed exactly once, even when it
// fails.
TEST_F(ScpiOutput, SettingsWriteNothingAndEveryMessageIsFlushedOnce)
{
    const char* messages[] = {":PAR 1\n", "\n", "\r\n", "FOO\n", ":PAR 1;FOO;:PAR 2\n", ";\n"};
    m_recorder.action = [](scpi_t* c) {
        // Skipping the parameters keeps unread ones from being reported as errors.
        SCPI_ParamSkipAll(c);
        return SCPI_RES_OK;
    };
    for (const char* message : messages) {
        clearRecord();
        feed(message);
        EXPECT_EQ(m_recorder.writes, Writes()) << message;
        EXPECT_EQ(m_recorder.flushes, 1) << message;
    }
    clearRecord();
    feed(":PAR 1\n:PAR 2\nFOO\n");
    // Three messages fed at once give three flushes, one per message.
    EXPECT_EQ(m_recorder.flushes, 3);
}

// "#3300" is the header for 300 bytes: the digit 3 gives the number of length digits, and 300 is
// the length.
TEST_F(ScpiOutput, BlockHeaderIsWrittenAfterTheRemainingCountIsSet)
{
    const std::string data(300, 'z');
    Writes writes = query([&](scpi_t* c) {
        SCPI_ResultInt32(c, 7);
        // The return is 5 for the "#3300" header plus 300 data bytes, giving 305.
        EXPECT_EQ(SCPI_ResultArbitraryBlock(c, data.data(), data.size()), 5 + data.size());
    });
    EXPECT_EQ(writes, Writes({"7", ",", "#3300", data, "\r\n"}));
    // remainingAtWrite is indexed by write. Index 2 is the header, and a value of 300 there shows
    // the count was set before the header was written.
    EXPECT_EQ(m_recorder.remainingAtWrite[2], 300u);  // when "#3300" was written
    // The data write still sees 300, so the count goes down only after the write returns.
    EXPECT_EQ(m_recorder.remainingAtWrite[3], 300u);
    EXPECT_EQ(m_context.arbitrary_remaining, 0u);

    // Header and data written separately; data beyond the announced length is not written.
    writes = query([](scpi_t* c) {
        // The header for 5 bytes is "#15", which is 3 characters long.
        EXPECT_EQ(SCPI_ResultArbitraryBlockHeader(c, 5), 3u);
        EXPECT_EQ(c->arbitrary_remaining, 5u);
        EXPECT_EQ(SCPI_ResultArbitraryBlockData(c, "abc", 3), 3u);
        EXPECT_EQ(c->arbitrary_remaining, 2u);
        // Only 2 bytes are still announced, so "de" is written and 2 is returned. After that,
        // further data writes nothing and returns 0.
        EXPECT_EQ(SCPI_ResultArbitraryBlockData(c, "defgh", 5), 2u);
        EXPECT_EQ(SCPI_ResultArbitraryBlockData(c, "x", 1), 0u);
    });
    EXPECT_EQ(writes, Writes({"#15", "abc", "de", "\r\n"}));

    // An empty block is just the header "#10", which is 3 characters long.
    writes = query([](scpi_t* c) { EXPECT_EQ(SCPI_ResultArbitraryBlock(c, "", 0), 3u); });
    EXPECT_EQ(writes, Writes({"#10", "\r\n"}));
}

TEST_F(ScpiOutput, AResultTheWriterRefusesReportsZero)
{
    // The writer refuses every write by returning 0. The result call passes that 0 on, replacing
    // the 99 set on the next line.
    m_interface.write = [](scpi_t*, const char*, size_t) -> size_t { return 0; };
    size_t returned = 99;
    query([&](scpi_t* c) { returned = SCPI_ResultDouble(c, 1.0); });
    EXPECT_EQ(returned, 0u);
}

TEST_F(ScpiOutput, ErrorsGoOnlyToTheErrorCallback)
{
    // A pushed error does not stop output. The values before and after it are still written,
    // separated by ",".
    m_recorder.action = [](scpi_t* c) {
        SCPI_ResultInt32(c, 1);
        SCPI_ErrorPush(c, SCPI_ERROR_DATA_OUT_OF_RANGE);
        SCPI_ResultInt32(c, 2);
        return SCPI_RES_OK;
    };
    feed(":PAR?;FOO\n");
    EXPECT_EQ(m_recorder.writes, Writes({"1", ",", "2", "\r\n"}));
    // The error callback gets both the pushed error and the undefined-header error for FOO, and
    // neither of them appears among the writes.
    EXPECT_EQ(m_recorder.errors, std::vector<int>({SCPI_ERROR_DATA_OUT_OF_RANGE, SCPI_ERROR_UNDEFINED_HEADER}));
}

TEST_F(ScpiOutput, IdentificationIsOneValue)
{
    feed("*IDN?\n");
    // The whole identification, commas included, arrives as a single write followed by "\r\n".
    EXPECT_EQ(m_recorder.writes, Writes({"Orvak Electronics Ltd.,ZR6391D,SN42,11-2023", "\r\n"}));
}

}  // namespace
}  // namespace scpi_test
