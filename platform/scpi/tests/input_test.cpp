// Message assembly: partial input, several messages per chunk, blocks and strings that hide
// newlines, messages longer than the input buffer, the server's reset, and the raw command text.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "scpi_test_fixture.h"

extern "C" size_t scpi_header_c_message_end(const char* data, size_t len);

namespace scpi_test {
namespace {

class ScpiInput : public ScpiFixture {
protected:
    ScpiInput()
    {
        m_recorder.action = [this](scpi_t* c) {
            const char* text = nullptr;
            size_t len = 0;
            SCPI_CmdRawParameters(c, &text, &len);
            m_seen.emplace_back(text, len);
            SCPI_ParamSkipAll(c);
            return SCPI_RES_OK;
        };
    }
    std::vector<std::string> m_seen;  // raw parameter text of each probe command run
};

class ScpiSmallInput : public ScpiInput {
protected:
    ScpiSmallInput() : ScpiInput()
    {
        // 64-byte buffer: 63 bytes of text fit.
        m_input.assign(64, 0);
        SCPI_Init(&m_context, kCommands, &m_interface, scpi_units_def, "a", "b", "c", "d", m_input.data(),
                  m_input.size(), m_queue.data(), static_cast<int16_t>(m_queue.size()));
        m_context.user_context = &m_recorder;
    }
};

TEST_F(ScpiInput, AMessageRunsWhenItsNewlineArrives)
{
    const std::string message = ":PAR 1,2\r\n";
    for (size_t i = 0; i + 1 < message.size(); ++i) {
        EXPECT_FALSE(feed(message.substr(i, 1)));
        EXPECT_EQ(m_recorder.flushes, 0);
    }
    EXPECT_TRUE(feed("\n"));
    EXPECT_EQ(m_seen, std::vector<std::string>({"1,2"}));
    EXPECT_EQ(m_recorder.flushes, 1);
}

TEST_F(ScpiInput, SeveralMessagesInOneChunkRunInOrder)
{
    EXPECT_FALSE(feed(":PAR 1\n:PAR 2\n:PAR 3"));
    EXPECT_EQ(m_seen, std::vector<std::string>({"1", "2"}));
    EXPECT_EQ(m_recorder.flushes, 2);
    EXPECT_TRUE(feed("\n"));
    EXPECT_EQ(m_seen.back(), "3");
    EXPECT_EQ(m_recorder.flushes, 3);
}

TEST_F(ScpiInput, NewlinesInsideBlocksAndStringsDoNotEndTheMessage)
{
    feed(":PAR #211ab\n;cd\"ef\n'\n");
    feed(":PAR \"x\ny;z\",'a\nb'\n");
    feed(":PAR #0raw;\"data\n");
    EXPECT_EQ(m_seen, std::vector<std::string>({"#211ab\n;cd\"ef\n'", "\"x\ny;z\",'a\nb'", "#0raw;\"data"}));
    EXPECT_EQ(m_recorder.flushes, 3);
    EXPECT_TRUE(m_recorder.errors.empty());
}

TEST_F(ScpiInput, ABlockArrivingInPiecesIsReadWhole)
{
    std::string block(3000, '\n');
    for (size_t i = 0; i < block.size(); i += 7) block[i] = static_cast<char>(i);
    const std::string message = ":LIST:DATA #43000" + block + "\n";
    std::string received;
    m_recorder.action = [&](scpi_t* c) {
        const char* data;
        size_t len;
        if (SCPI_ParamArbitraryBlock(c, &data, &len, true)) received.assign(data, len);
        return SCPI_RES_OK;
    };
    for (size_t i = 0; i < message.size(); i += 1000) feed(message.substr(i, 1000));
    EXPECT_TRUE(received == block) << received.size();
    EXPECT_EQ(m_recorder.flushes, 1);
}

TEST_F(ScpiInput, RawHeaderAndParametersAsTheyStood)
{
    std::string header;
    std::string params;
    const char* bufferEnd = nullptr;
    m_recorder.action = [&](scpi_t* c) {
        const char* text;
        size_t len;
        EXPECT_TRUE(SCPI_CmdRawHeader(c, &text, &len));
        header.assign(text, len);
        EXPECT_TRUE(SCPI_CmdRawParameters(c, &text, &len));
        params.assign(text, len);
        bufferEnd = c->buffer.data + c->buffer.position;
        SCPI_ParamSkipAll(c);
        return SCPI_RES_OK;
    };
    feed(":sour:freq   1.5e9 , 2  ;:PAR?\n:PAR 5");
    EXPECT_EQ(header, ":PAR?");
    EXPECT_EQ(params, "");
    // The buffered input ends after everything fed so far.
    EXPECT_EQ(std::string(m_context.buffer.data, m_context.buffer.position), ":PAR 5");
    EXPECT_NE(bufferEnd, nullptr);

    feed("\n:SOUR:FREQ   1.5e9 , 2  \n");
    EXPECT_EQ(header, ":SOUR:FREQ");
    EXPECT_EQ(params, "1.5e9 , 2");
    EXPECT_EQ(SCPI_CmdTag(&m_context), 0);  // outside a command
}

TEST_F(ScpiInput, ServerResetDropsTheUnfinishedMessage)
{
    feed(":PAR half");
    m_context.buffer.position = 0;  // what the server's "@CarridgeReturn" does
    EXPECT_TRUE(feed(":PAR whole\n"));
    EXPECT_EQ(m_seen, std::vector<std::string>({"whole"}));
    EXPECT_EQ(m_recorder.flushes, 1);
}

TEST_F(ScpiSmallInput, AMessageLongerThanTheBufferIsRefusedAndSkipped)
{
    EXPECT_TRUE(feed(":PAR " + std::string(57, 'x') + "\n"));  // 63 bytes: fits exactly
    EXPECT_EQ(m_seen.size(), 1u);

    clearRecord();
    EXPECT_FALSE(feed(":PAR " + std::string(100, 'y')));
    EXPECT_EQ(m_recorder.errors, std::vector<int>({SCPI_ERROR_INPUT_BUFFER_OVERRUN}));
    EXPECT_EQ(m_recorder.flushes, 1);
    EXPECT_FALSE(feed(std::string(100, 'z')));  // the rest of it is skipped quietly
    EXPECT_TRUE(feed("zz\n:PAR ok\n"));
    EXPECT_EQ(m_seen.back(), "ok");
    EXPECT_EQ(m_recorder.errors.size(), 1u);
    EXPECT_EQ(m_recorder.flushes, 2);
}

TEST_F(ScpiSmallInput, AnOversizedBlockIsSkippedWithoutBeingRead)
{
    // The block announces more bytes than the buffer can hold: refused at its header, and its
    // bytes, newlines included, are skipped.
    EXPECT_FALSE(feed(":LIST:DATA #3100"));
    EXPECT_EQ(m_recorder.errors, std::vector<int>({SCPI_ERROR_INPUT_BUFFER_OVERRUN}));
    EXPECT_EQ(m_recorder.flushes, 1);
    EXPECT_FALSE(feed(std::string(99, '\n')));
    EXPECT_TRUE(feed("\n\n:PAR after\n"));
    EXPECT_EQ(m_seen, std::vector<std::string>({"after"}));
    EXPECT_EQ(m_recorder.flushes, 2);
}

TEST_F(ScpiSmallInput, OneLargeChunkWithManyMessagesIsProcessedWhole)
{
    std::string chunk;
    for (int i = 0; i < 100; ++i) chunk += ":PAR " + std::to_string(i) + "\n";
    EXPECT_TRUE(feed(chunk));
    ASSERT_EQ(m_seen.size(), 100u);
    EXPECT_EQ(m_seen[99], "99");
    EXPECT_TRUE(m_recorder.errors.empty());
}

TEST(ScpiMessageLength, FindsTheEndOfTheFirstCompleteMessage)
{
    struct Case {
        std::string text;
        size_t length;
    };
    const Case cases[] = {
        {"", 0},
        {"FREQ 1", 0},
        {"FREQ 1\n", 7},
        {"A\nB\n", 2},
        {"\n", 1},
        {"X \"a\nb\"\n", 8},
        {"X 'a\n", 0},
        {"X #13\n\n\n", 0},
        {"X #13\n\n\n\n", 9},
        {"X #210\n\n\n\n\n\n\n\n\n\n;Y\n", 19},
        {"X #H1F\n", 7},
        {"X #5\n", 5},          // "#5" without its length digits is no block
        {"X #0abc\"\nY\n", 9},  // an indefinite block ends at the newline
        {std::string("X #11\0\n", 7), 7},
    };
    for (const auto& c : cases) EXPECT_EQ(SCPI_MessageLength(c.text.data(), c.text.size()), c.length) << c.text;
    EXPECT_EQ(SCPI_MessageLength(nullptr, 5), 0u);
}

// Message ends found by one scan fed the pieces of text cut at `cuts`, as offsets into text.
std::vector<size_t> scanEnds(const std::string& text, std::vector<size_t> cuts)
{
    cuts.push_back(text.size());
    scpi_message_scan_t scan;
    SCPI_MessageScanInit(&scan);
    std::vector<size_t> ends;
    size_t at = 0;
    for (const size_t cut : cuts) {
        while (at < cut) {
            const size_t n = SCPI_MessageScan(&scan, text.data() + at, cut - at);
            at = n == 0 ? cut : at + n;
            if (n != 0) ends.push_back(at);
        }
    }
    return ends;
}

// The scan carries strings, block headers, block data and indefinite blocks across any cut,
// and starts each message afresh after the newline that ended the one before.
TEST(ScpiMessageScan, FindsTheSameEndsWhereverTheTextIsCut)
{
    struct Case {
        std::string text;
        std::vector<size_t> ends;
    };
    const Case cases[] = {
        {"A\nB\n:C", {2, 4}},
        {"X \"a\nb\"\nY 'c\nd''\n'\n", {8, 19}},
        {"X #13\n\n\nZ\n\n", {10, 11}},
        {"X #210\n\n\n\n\n\n\n\n\n\n;Y\n#0a;b\"\n\n", {19, 26, 27}},
        {"X #0\"\n'\n", {6}},  // a quote inside an indefinite block opens no string
        {"X #H1F\n#5\n#2a\n", {7, 10, 14}},
        {"X #10\nY #200\n", {6, 13}},  // blocks of length 0
        {std::string("#11\n\0\n", 6), {6}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scanEnds(c.text, {}), c.ends) << c.text;
        std::vector<size_t> everyByte;
        for (size_t i = 1; i < c.text.size(); ++i) everyByte.push_back(i);
        EXPECT_EQ(scanEnds(c.text, everyByte), c.ends) << c.text;
        for (size_t cut = 0; cut <= c.text.size(); ++cut) EXPECT_EQ(scanEnds(c.text, {cut}), c.ends) << c.text << cut;
    }
}

// The scan that also stops after block headers, so a server can judge the announced length
// before the bytes arrive: each stop with the block bytes still expected there, fed whole and
// byte by byte.
TEST(ScpiMessageScan, StopsAfterBlockHeadersWithTheAnnouncedLength)
{
    struct Stop {
        size_t at;
        uint64_t blockLeft;
        bool operator==(const Stop& o) const { return at == o.at && blockLeft == o.blockLeft; }
    };
    struct Case {
        std::string text;
        std::vector<Stop> stops;
    };
    const Case cases[] = {
        {"X #15hello\nY\n", {{5, 5}, {11, 0}, {13, 0}}},
        {"X #15a\nb\nc\n", {{5, 5}, {11, 0}}},
        {"X #810000000\n", {{12, 10000000}}},
        {"X #9999999999\n", {{13, 999999999}}},
        {"X #10\nY #200\n", {{6, 0}, {13, 0}}},  // empty blocks: no stop at their headers
        {"X \"#15\"\n", {{8, 0}}},               // no header inside a string
        {"X #0#15\n", {{8, 0}}},                 // nor inside an indefinite block
        {"X #H1F\n", {{7, 0}}},
    };
    for (const Case& c : cases) {
        for (const size_t piece : {c.text.size(), size_t{1}}) {
            scpi_message_scan_t scan;
            SCPI_MessageScanInit(&scan);
            std::vector<Stop> stops;
            for (size_t at = 0; at < c.text.size();) {
                const size_t len = std::min(piece, c.text.size() - at);
                const size_t n = SCPI_MessageScanToBlock(&scan, c.text.data() + at, len);
                at += n == 0 ? len : n;
                if (n != 0) stops.push_back({at, SCPI_MessageScanBlockLeft(&scan)});
            }
            EXPECT_TRUE(stops == c.stops) << c.text << " in pieces of " << piece;
        }
    }
    EXPECT_EQ(SCPI_MessageScanToBlock(nullptr, "#15", 3), 0u);
    EXPECT_EQ(SCPI_MessageScanBlockLeft(nullptr), 0u);
}

TEST(ScpiMessageScan, EmptyOrMissingInputLeavesTheScanAlone)
{
    scpi_message_scan_t scan;
    SCPI_MessageScanInit(&scan);
    EXPECT_EQ(SCPI_MessageScan(&scan, "X \"", 3), 0u);
    EXPECT_EQ(SCPI_MessageScan(&scan, nullptr, 4), 0u);
    EXPECT_EQ(SCPI_MessageScan(&scan, "\n", 0), 0u);
    EXPECT_EQ(SCPI_MessageScan(nullptr, "\n", 1), 0u);
    EXPECT_EQ(SCPI_MessageScan(&scan, "\n\"\n", 3), 3u);  // still inside the string
    SCPI_MessageScanInit(nullptr);
    EXPECT_EQ(scpi_header_c_message_end("*IDN?\n*CLS\n", 11), 6u);
}

}  // namespace
}  // namespace scpi_test

namespace scpi_test {
namespace {

// Contexts share nothing but the compiled form of their table; they may run on their own
// threads.
TEST(ScpiContexts, AreIndependentAcrossThreads)
{
    constexpr int kThreads = 4;
    std::vector<std::string> replies(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &replies] {
            std::vector<char> input(256);
            scpi_error_t queue[4];
            std::string reply;
            scpi_interface_t interface {};
            interface.write = [](scpi_t* c, const char* d, size_t n) {
                static_cast<std::string*>(c->user_context)->append(d, n);
                return n;
            };
            scpi_t context{};
            SCPI_Init(&context, kCommands, &interface, scpi_units_def, "a", "b", "c", "d", input.data(), input.size(),
                      queue, 4);
            context.user_context = &reply;
            for (int i = 0; i <= t; ++i) SCPI_Input(&context, "FOO\n", 4);
            const std::string ask = "*ESE 32;*STB?\n";
            SCPI_Input(&context, ask.data(), static_cast<int>(ask.size()));
            reply += "/" + std::to_string(SCPI_ErrorCount(&context));
            scpi_error_t error;
            while (SCPI_ErrorPop(&context, &error)) free(error.device_dependent_info);
            replies[t] = reply;
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(replies[t], "36\r\n/" + std::to_string(t + 1)) << t;  // EAV + ESB, own queue only
    }
}

}  // namespace
}  // namespace scpi_test
