// The bytes and pieces of assembled replies, as the parser writes into them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reply_test_util.h"
#include "scpi_reply/scpi_reply.h"

namespace kavri::scpi_reply {
namespace {

using test::blockBytes;
using test::blockHeader;

// One call to the sink: the bytes it was given and whether that call closed the reply.
struct Piece {
    std::string bytes;
    bool closing;
};

class Recorder final : public ReplySink {
public:
    void piece(const char* data, size_t len, bool closing) override
    {
        // Copying into a std::string keeps the bytes after the call returns, so the checks can
        // join and measure them later.
        pieces.push_back({std::string(data, len), closing});
    }
    std::vector<Piece> pieces;
};

// One write of the parser: a result text, a block, or an error with its standard text.
struct Write {
    enum Kind {
        Text,
        Block,
        Error
    } kind;
    std::string text;  // Text and Block: the bytes; Error: the standard text
    // Only Error writes use the code; the other helpers set it to 0.
    int16_t code;      // Error
};

Write text(std::string bytes)
{
    return {Write::Text, std::move(bytes), 0};
}
Write blockOf(std::string bytes)
{
    return {Write::Block, std::move(bytes), 0};
}
Write block(size_t length)
{
    // The block bytes hold "\r\n", ";", "#" and digits, so a framing that looks inside a block
    // would show up.
    return blockOf(test::blockBytes(length));
}
Write error(int16_t code, std::string standardText)
{
    return {Write::Error, std::move(standardText), code};
}

// Header after the count of bytes to come is set, then the bytes counted off, as the parser does.
void play(ReplyAssembler& assembler, const std::vector<Write>& writes)
{
    for (const Write& w : writes) {
        if (w.kind == Write::Text) {
            // A text write must accept every byte it is given, since its return value is the count
            // it took.
            EXPECT_EQ(assembler.write(w.text.data(), w.text.size()), w.text.size());
        } else if (w.kind == Write::Block) {
            const std::string header = test::blockHeader(w.text.size());
            // Both calls pass the block's byte count; the header goes first, so the assembler
            // knows how many bytes are still to come.
            assembler.write(header.data(), header.size(), w.text.size());
            assembler.write(w.text.data(), w.text.size(), w.text.size());
        } else {
            assembler.writeError(w.code, w.text.c_str());
        }
    }
}

struct Case {
    const char* name;
    std::vector<Write> writes;
    std::string wire;                 // the whole reply
    // Expected size of each piece handed over; when left empty, the whole wire is expected as one
    // closing piece.
    std::vector<size_t> pieces = {};  // sizes of the pieces; empty: one piece
    // When false, the reply is closed by its line end alone, without "+OK".
    bool addingOk = true;
};

void expectReply(const Case& c)
{
    Recorder recorder;
    ReplyAssembler assembler(recorder);
    // Set before any write, since it decides how this reply is closed.
    assembler.setAddingOk(c.addingOk);
    play(assembler, c.writes);
    assembler.close();

    // One closing piece holding the whole wire is the default expectation.
    std::vector<size_t> expectedSizes = c.pieces.empty() ? std::vector<size_t>{c.wire.size()} : c.pieces;
    std::vector<size_t> sizes;
    std::string wire;
    for (size_t i = 0; i < recorder.pieces.size(); ++i) {
        const Piece& p = recorder.pieces[i];
        sizes.push_back(p.bytes.size());
        wire += p.bytes;
        // Only the last piece may be the closing one.
        EXPECT_EQ(p.closing, i + 1 == recorder.pieces.size()) << c.name << ": piece " << i;
    }
    EXPECT_EQ(sizes, expectedSizes) << c.name;
    EXPECT_EQ(wire, c.wire) << c.name;
}

TEST(ReplyAssembler, ShortRepliesLeaveInOneClosingPiece)
{
    // Results are joined by ";" and closed by "+OK" unless an error line was written; an error
    // line appears as "-ERR code, \"text\"" and replaces "+OK". After a block no separator is
    // added, as in "0#210...1,2;+OK". A zero-length block reads as text, so "#10" gets its ";".
    const Case cases[] = {
        {"setting", {}, "+OK\r\n"},
        {"query", {text("5")}, "5;+OK\r\n"},
        {"values of one command", {text("1"), text(","), text("2")}, "1,2;+OK\r\n"},
        {"value with its comma", {text("1"), text(",2")}, "1,2;+OK\r\n"},
        {"several queries", {text("7"), text("1"), text(","), text("2"), text("1")}, "7;1,2;1;+OK\r\n"},
        {"message line end", {text("5"), text("\r\n")}, "5;+OK\r\n"},
        {"result ending in a separator", {text("a;")}, "a;+OK\r\n"},
        {"text with separators", {text("x;y,z")}, "x;y,z;+OK\r\n"},
        {"error then result", {error(-222, "Data out of range"), text("7")}, "-ERR -222, \"Data out of range\";7\r\n"},
        {"result, error, result",
         {text("7"), error(-221, "Settings conflict"), text("1,2")},
         "7;-ERR -221, \"Settings conflict\";1,2\r\n"},
        {"text that reads like an error", {text("-ERR")}, "-ERR;+OK\r\n"},
        {"text with an error inside", {text("x -ERR -1, \"y\"")}, "x -ERR -1, \"y\";+OK\r\n"},
        {"hash text without block bytes", {text("#3"), text("x")}, "#3;x;+OK\r\n"},
        {"block between results",
         {text("0"), block(10), text("1"), text(","), text("2")},
         "0" + blockHeader(10) + blockBytes(10) + "1,2;+OK\r\n"},
        {"block keeps a trailing separator", {block(3), text("a;")}, "#13" + blockBytes(3) + "a;;+OK\r\n"},
        {"empty block: no bytes to come, so text", {block(0)}, "#10;+OK\r\n"},
        {"block bytes that read -ERR", {blockOf("-ERR")}, "#14-ERR;+OK\r\n"},
        {"block bytes that read as a line end", {blockOf("\r\n")}, "#12\r\n;+OK\r\n"},
        {"hash text that reads like a header", {text("#14"), text("-ERR")}, "#14;-ERR;+OK\r\n"},
        {"error after a block",
         {block(4), error(-200, "Execution error")},
         "#14" + blockBytes(4) + "-ERR -200, \"Execution error\"\r\n"},
        {"without OK: setting", {}, "\r\n", {}, false},
        {"without OK: queries", {text("1,2"), text("5")}, "1,2;5\r\n", {}, false},
        {"without OK: error", {error(-221, "Settings conflict")}, "-ERR -221, \"Settings conflict\"\r\n", {}, false},
    };
    for (const Case& c : cases) expectReply(c);
}

TEST(ReplyAssembler, LongRepliesStreamInFullPiecesAndCloseWhole)
{
    // Pieces hold 2048 bytes. E.g. block(5000): 6 header bytes + 5000 + ";+OK\r\n" is 5012 bytes =
    // 2048 + 2048 + 916.
    const std::string text5000(5000, 't');
    const std::string text2048(2048, 'u');
    // More traces: 6 + 4090 = 4096 fills two pieces, leaving "+OK\r\n" with no separator after the
    // block. 6 + 4084 + 6 = 4096 leaves an empty closing piece. "1,2" + 6 + 2039 = 2048. For 2047
    // 'v' + ";", the written ";" serves as the separator, so 2048 is followed only by "+OK\r\n".
    const Case cases[] = {
        // Header "#4<len>" is 6 bytes.
        {"block of 5000", {block(5000)}, "#45000" + blockBytes(5000) + ";+OK\r\n", {2048, 2048, 916}},
        {"block ending at a piece boundary", {block(4090)}, "#44090" + blockBytes(4090) + "+OK\r\n", {2048, 2048, 5}},
        {"line end filling the last piece", {block(4084)}, "#44084" + blockBytes(4084) + ";+OK\r\n", {2048, 2048, 0}},
        {"closing text over a boundary", {block(4088)}, "#44088" + blockBytes(4088) + ";+OK\r\n", {2048, 2048, 4}},
        {"closing text filling the last piece",
         {block(4086)},
         "#44086" + blockBytes(4086) + ";+OK\r\n",
         {2048, 2048, 2}},
        {"block of 2042 fills one piece", {block(2042)}, "#42042" + blockBytes(2042) + "+OK\r\n", {2048, 5}},
        {"block at a boundary without OK", {block(4090)}, "#44090" + blockBytes(4090) + "\r\n", {2048, 2048, 2}, false},
        {"results before a block share its first piece",
         {text("1,2"), block(2039)},
         "1,2#42039" + blockBytes(2039) + "+OK\r\n",
         {2048, 5}},
        {"long text keeps its separator",
         {text("1"), text(text5000)},
         "1;" + text5000 + ";+OK\r\n",
         {2048, 2048, 5002 - 4096 + 6}},
        {"line end over a boundary", {text(std::string(2043, 'w'))}, std::string(2043, 'w') + ";+OK\r\n", {2048, 1}},
        {"text filling the buffer", {text(text2048)}, text2048 + ";+OK\r\n", {2048, 6}},
        {"separator dropped at a full buffer",
         {text(std::string(2047, 'v') + ";")},
         std::string(2047, 'v') + ";+OK\r\n",
         {2048, 5}},
    };
    for (const Case& c : cases) expectReply(c);
}

TEST(ReplyAssembler, ErrorTextIsBoundedAndSuppressesOkOfItsReplyOnly)
{
    Recorder recorder;
    ReplyAssembler assembler(recorder);
    const std::string longText(200, 'e');
    // The code -32768 gives the longest code text, and 200 letters of text run past the line's
    // bound.
    assembler.writeError(-32768, longText.c_str());
    EXPECT_TRUE(assembler.hadErrorLine());
    assembler.close();
    const std::string line = "-ERR -32768, \"" + longText;
    ASSERT_EQ(recorder.pieces.size(), 1u);
    // The error line is cut to its first 99 bytes before "\r\n" is added.
    EXPECT_EQ(recorder.pieces[0].bytes, line.substr(0, 99) + "\r\n");

    // A close with nothing written gives "+OK\r\n", so the error suppressed "+OK" only for its own
    // reply.
    assembler.close();
    EXPECT_EQ(recorder.pieces.back().bytes, "+OK\r\n");
}

TEST(ReplyAssembler, ClearForgetsTheReplyAndItsState)
{
    Recorder recorder;
    ReplyAssembler assembler(recorder);
    // "5", the error line and the 6-byte header with 3000 block bytes exceed 2048 bytes, so one
    // full piece goes out while the block is still unfinished.
    play(assembler, {text("5"), error(-113, "Undefined header"), block(3000)});
    EXPECT_TRUE(assembler.blockActive());
    ASSERT_EQ(recorder.pieces.size(), 1u);  // the first full piece has gone
    EXPECT_FALSE(recorder.pieces[0].closing);

    // Buffered bytes and the error and block state are dropped without being handed to the sink.
    assembler.clear();
    EXPECT_EQ(recorder.pieces.size(), 1u) << "clear hands nothing over";
    EXPECT_FALSE(assembler.hadErrorLine());
    EXPECT_FALSE(assembler.blockActive());
    play(assembler, {text("1"), text("2")});
    assembler.close();
    ASSERT_EQ(recorder.pieces.size(), 2u);
    // The new reply has no error line, so it starts fresh and ends with "+OK".
    EXPECT_EQ(recorder.pieces[1].bytes, "1;2;+OK\r\n");
    EXPECT_TRUE(recorder.pieces[1].closing);
}

}  // namespace
}  // namespace kavri::scpi_reply
