// The reply reader of ScpiClient, byte for byte and without sockets.
#include "gui_common/scpi_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Outcome = ScpiClient::ReadOutcome;

// A request with id 1 and the given kind; the reader keeps its progress in the other fields.
ScpiClient::Req request(bool isQuery)
{
    ScpiClient::Req req;
    req.id = 1;
    req.isQuery = isQuery;
    return req;
}

// Copies by pointer and length, so the byte array holds exactly the string's bytes.
QByteArray bytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<int>(text.size()));
}

// Feeds the reads in order and stops at the first verdict.
ScpiClient::ReadResult feed(ScpiClient::Req& req, const std::vector<std::string>& reads)
{
    ScpiClient::ReadResult result;
    for (const std::string& read : reads) {
        result = ScpiClient::readReply(req, bytes(read));
        // Reads after a verdict are left unread, since the client starts the next request there.
        if (result.outcome != Outcome::Incomplete) break;
    }
    return result;
}

// Names for the outcome, so a failing check prints a word instead of a number.
const char* describe(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Incomplete:
        return "incomplete";
    case Outcome::Finished:
        return "finished";
    case Outcome::Failed:
        return "failed";
    }
    // Reached only for a value outside the three named outcomes.
    return "?";
}

struct ReplyCase {
    const char* name;
    bool isQuery;
    std::string reply;  // as one read
    Outcome outcome;
    std::string result;  // a finished query's buffer, or a failure's error text
};

// The grammar as the cases show it: a line ends only at "\r\n". A write finishes on a trimmed
// "+OK" line or a line whose last ';' part is "+OK", fails on "-ERR" at a line start or after ';',
// and skips other lines. A query keeps its trimmed value line whole and skips a bare "+OK" line.
// "#", a digit count and that many length digits start a block whose bytes are kept raw; "#0" is
// read as a line. A length above 16777216 fails at once.
const ReplyCase kReplies[] = {
    {"write ok", false, "+OK\r\n", Outcome::Finished, ""},
    {"write ok among blanks", false, "\r\n \t+OK \r\n", Outcome::Finished, ""},
    {"write error", false, "-ERR -222, \"Data out of range\"\r\n", Outcome::Failed, "-ERR -222, \"Data out of range\""},
    {"write error without code", false, "-ERRx\r\n", Outcome::Failed, "-ERRx"},
    {"write skips other lines", false, "status 3\r\n1.5;+OK\r\n+OK\r\n", Outcome::Finished, ""},
    {"write error after other lines", false, "noise\r\n-ERR -100\r\n+OK\r\n", Outcome::Failed, "-ERR -100"},
    {"write error after a value", false, "1.5;-ERR -222, \"x\"\r\n", Outcome::Failed, "-ERR -222, \"x\""},
    {"write error letters in a value", false, "A-ERRB;+OK\r\n", Outcome::Finished, ""},
    {"write quoted error and ok", false, "\"-ERR;+OK\"\r\n+OK\r\n", Outcome::Finished, ""},
    {"a bare line feed ends no reply", false, "+OK\n", Outcome::Incomplete, ""},
    {"write waits for a line end", false, "+OK", Outcome::Incomplete, ""},
    {"write has only other lines", false, "+OKAY\r\nOK\r\n", Outcome::Incomplete, ""},
    {"query value", true, "1.5;+OK\r\n", Outcome::Finished, "1.5;+OK"},
    {"query skips a bare ok", true, "+OK\r\n42;+OK\r\n", Outcome::Finished, "42;+OK"},
    {"query with only ok", true, "+OK\r\n\r\n+OK\n", Outcome::Incomplete, ""},
    {"query error", true, "-ERR -113, \"Undefined header\"\r\n", Outcome::Failed, "-ERR -113, \"Undefined header\""},
    {"query error after its value", true, "1.5;-ERR -113, \"Undefined header\"\r\n", Outcome::Failed,
     "-ERR -113, \"Undefined header\""},
    {"query value holding error letters", true, "A-ERRB;+OK\r\n", Outcome::Finished, "A-ERRB;+OK"},
    // A reply closed with "+OK" holds no error, whatever its texts begin with.
    {"query value beginning with an error mark", true, "-ERR -222.flist \t16 bytes,Total;+OK\r\n", Outcome::Finished,
     "-ERR -222.flist \t16 bytes,Total;+OK"},
    {"write closed after a text beginning with an error mark", false, "-ERR -222;+OK\r\n", Outcome::Finished, ""},
    {"query value trimmed", true, " \t value with  blanks \r\n", Outcome::Finished, "value with  blanks"},
    {"query block", true, "#15hello+OK\r\n", Outcome::Finished, "hello"},
    {"query block keeps line ends inside", true, "#16a\r\nb\nc;+OK\r\n", Outcome::Finished, "a\r\nb\nc"},
    {"query block holding a reply", true, "#18-ERR\r\n+O;+OK\r\n", Outcome::Finished, "-ERR\r\n+O"},
    {"query empty block", true, "#10;+OK\r\n", Outcome::Finished, ""},
    {"query block waits for the reply end", true, "#15hello", Outcome::Incomplete, ""},
    {"query block waits for its bytes", true, "#210abc", Outcome::Incomplete, ""},
    {"#0 is read as a line", true, "#0 indefinite text;+OK\r\n", Outcome::Finished, "#0 indefinite text;+OK"},
    {"#0 waits for its line", true, "#0abc", Outcome::Incomplete, ""},
    {"no digit count", true, "#x12\r\n", Outcome::Failed, "invalid-block-format(nd)"},
    {"bad length digit", true, "#312a\r\n", Outcome::Failed, "invalid-block-format(len-digit)"},
    {"length above the cap", true, "#816777217", Outcome::Failed, "block-len-out-of-range"},
    {"nine digits above the cap", true, "#9999999999", Outcome::Failed, "block-len-out-of-range"},
    {"length at the cap waits", true, "#816777216", Outcome::Incomplete, ""},
    {"a write reads no blocks", false, "#x\r\n+OK\r\n", Outcome::Finished, ""},
};

TEST(ScpiClientReader, ReadsEachReplyOfTheGrammar)
{
    for (const ReplyCase& c : kReplies) {
        SCOPED_TRACE(c.name);
        ScpiClient::Req req = request(c.isQuery);
        // The whole reply arrives in a single read.
        const ScpiClient::ReadResult result = ScpiClient::readReply(req, bytes(c.reply));
        EXPECT_EQ(describe(result.outcome), std::string(describe(c.outcome)));
        if (c.outcome == Outcome::Failed) EXPECT_EQ(result.error.toStdString(), c.result);
        // The error text is checked only for failures, and the buffer only for finished queries.
        if (c.outcome == Outcome::Finished && c.isQuery) EXPECT_EQ(req.buffer.toStdString(), c.result);
    }
}

// Every reply of the table that ends a request ends it the same way whatever the reads: split
// once at every position, and byte by byte.
TEST(ScpiClientReader, ReadsTheSameWhereverTheBytesAreSplit)
{
    for (const ReplyCase& c : kReplies) {
        // Replies that are still waiting give nothing to compare across splits.
        if (c.outcome == Outcome::Incomplete) continue;
        // A query's bare "+OK" line read on its own is skipped, so a block after it is read
        // as a line: only replies that begin with their answer are split-proof.
        if (c.isQuery && c.reply.rfind("+OK", 0) == 0) continue;
        // Splits at 0 and at the end produce an empty first or last read, which must change
        // nothing.
        for (size_t split = 0; split <= c.reply.size(); ++split) {
            SCOPED_TRACE(std::string(c.name) + " split at " + std::to_string(split));
            ScpiClient::Req req = request(c.isQuery);
            const ScpiClient::ReadResult result = feed(req, {c.reply.substr(0, split), c.reply.substr(split)});
            EXPECT_EQ(describe(result.outcome), std::string(describe(c.outcome)));
            if (c.outcome == Outcome::Failed) EXPECT_EQ(result.error.toStdString(), c.result);
            if (c.outcome == Outcome::Finished && c.isQuery) EXPECT_EQ(req.buffer.toStdString(), c.result);
        }
        ScpiClient::Req req = request(c.isQuery);
        std::vector<std::string> single;
        // One read per byte, the hardest case for line ends and block headers.
        for (char ch : c.reply) single.emplace_back(1, ch);
        SCOPED_TRACE(std::string(c.name) + " byte by byte");
        const ScpiClient::ReadResult result = feed(req, single);
        EXPECT_EQ(describe(result.outcome), std::string(describe(c.outcome)));
        if (c.outcome == Outcome::Finished && c.isQuery) EXPECT_EQ(req.buffer.toStdString(), c.result);
    }
}

TEST(ScpiClientReader, WaitsOnAHeaderSplitAfterTheHashOrALengthDigit)
{
    ScpiClient::Req req = request(true);
    // The header "#3010" comes in four reads: it names 3 length digits, "010", which means 10
    // payload bytes.
    EXPECT_EQ(ScpiClient::readReply(req, "#").outcome, Outcome::Incomplete);
    EXPECT_EQ(ScpiClient::readReply(req, "3").outcome, Outcome::Incomplete);
    EXPECT_EQ(ScpiClient::readReply(req, "0").outcome, Outcome::Incomplete);
    EXPECT_EQ(req.blockDigits, -1) << "the header is not read before it is whole";
    EXPECT_EQ(ScpiClient::readReply(req, "10").outcome, Outcome::Incomplete);
    // Once all three length digits are in, the digit count 3 and the length 10 are stored.
    EXPECT_EQ(req.blockDigits, 3);
    EXPECT_EQ(req.blockLength, 10);
    // The payload may hold line ends; 6 of the 10 bytes arrive here and 4 in the next read.
    EXPECT_EQ(ScpiClient::readReply(req, "ab\r\ncd").outcome, Outcome::Incomplete);
    // After the closing ";+OK\r\n" the request finishes and ignores the trailing "next", and the
    // header fields go back to -1.
    const ScpiClient::ReadResult result = ScpiClient::readReply(req, "efgh;+OK\r\nnext");
    ASSERT_EQ(result.outcome, Outcome::Finished);
    EXPECT_EQ(req.buffer, QByteArray("ab\r\ncdefgh"));
    EXPECT_EQ(req.blockDigits, -1);
    EXPECT_EQ(req.blockLength, -1);
}

TEST(ScpiClientReader, TheLengthDigitsAreCheckedOnceAllHaveCome)
{
    ScpiClient::Req req = request(true);
    // "#3" names three length digits; "1" and "2" pass, and only the third, "a", is refused.
    EXPECT_EQ(ScpiClient::readReply(req, "#3").outcome, Outcome::Incomplete);
    EXPECT_EQ(ScpiClient::readReply(req, "1").outcome, Outcome::Incomplete);
    const ScpiClient::ReadResult result = ScpiClient::readReply(req, "2a");
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.error, QStringLiteral("invalid-block-format(len-digit)"));
}

TEST(ScpiClientReader, HoldsNoMoreThanTheCap)
{
    // A header of #816777216 that finishes with exactly this many bytes shows that the cap is
    // 16777216 payload bytes.
    const int cap = ScpiClient::kMaxReplyBytes;
    const QByteArray payload(cap, 'x');
    {
        SCOPED_TRACE("a block of exactly the cap with its header and closing");
        ScpiClient::Req req = request(true);
        EXPECT_EQ(ScpiClient::readReply(req, "#816777216").outcome, Outcome::Incomplete);
        EXPECT_EQ(ScpiClient::readReply(req, payload).outcome, Outcome::Incomplete);
        ASSERT_EQ(ScpiClient::readReply(req, ";+OK\r\n").outcome, Outcome::Finished);
        EXPECT_EQ(req.buffer.size(), cap);
    }
    {
        SCOPED_TRACE("bytes after the payload count");
        ScpiClient::Req req = request(true);
        EXPECT_EQ(ScpiClient::readReply(req, "#816777216").outcome, Outcome::Incomplete);
        // The payload plus enough ';' bytes to make kMaxHeldBytes in this read is refused, so
        // bytes past the payload count toward the held limit.
        const ScpiClient::ReadResult result =
            ScpiClient::readReply(req, payload + QByteArray(ScpiClient::kMaxHeldBytes - cap, ';'));
        EXPECT_EQ(result.error, QStringLiteral("reply-too-large"));
    }
    const QByteArray held(ScpiClient::kMaxHeldBytes, 'x');
    for (const bool isQuery : {false, true}) {
        SCOPED_TRACE(isQuery ? "a query line without end" : "a write line without end");
        ScpiClient::Req req = request(isQuery);
        // Exactly kMaxHeldBytes without a line end still waits; one byte more fails, for writes
        // and queries alike.
        EXPECT_EQ(ScpiClient::readReply(req, held).outcome, Outcome::Incomplete);
        const ScpiClient::ReadResult result = ScpiClient::readReply(req, "y");
        EXPECT_EQ(result.outcome, Outcome::Failed);
        EXPECT_EQ(result.error, QStringLiteral("reply-too-large"));
    }
}

TEST(ScpiClientReader, KeepsAnIncompleteLineForTheNextRead)
{
    ScpiClient::Req req = request(false);
    // The whole line "noise" is dropped and the partial "+O" is kept, so the next read completes
    // "+OK".
    EXPECT_EQ(ScpiClient::readReply(req, "noise\r\n+O").outcome, Outcome::Incomplete);
    EXPECT_EQ(req.buffer, QByteArray("+O")) << "consumed lines leave the buffer";
    EXPECT_EQ(ScpiClient::readReply(req, "K\r\n").outcome, Outcome::Finished);
}

}  // namespace
