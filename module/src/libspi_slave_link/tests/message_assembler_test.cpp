// The message assembly on its own: what is due for the server, in which parts, and which
// chunks fail, piece by piece.
#include "message_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "master_text.h"

namespace spi_slave_link {
namespace {

using spi_slave_test::chunkHeader;
using spi_slave_test::crc32;
using spi_slave_test::protect;
using Step = MessageAssembler::Step;

// The letters a to z repeated, so the order of the bytes shows in any comparison.
std::string sampleText(size_t n)
{
    std::string text(n, ' ');
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
}

// Feeds the pieces of `bytes` (L = its size) and keeps what was due for the server.
struct Fed {
    // Message bytes the assembler reported as due, one entry per PartDue or Complete step.
    std::vector<std::string> parts;
    Step last = Step::Continue;
    // Counts pieces up to and including the one that ended the run.
    size_t piecesTaken = 0;
};
Fed feed(const std::string& bytes)
{
    MessageAssembler assembler;
    assembler.start(static_cast<uint32_t>(bytes.size()));
    Fed run;
    // The last piece is zero-padded when the size is not a multiple of 13. For example, 20 bytes
    // give two pieces, the second carrying 7 bytes.
    for (size_t at = 0; at < bytes.size(); at += 13) {
        Piece piece{};
        std::copy_n(bytes.begin() + at, std::min<size_t>(13, bytes.size() - at), piece.begin());
        run.last = assembler.take(piece);
        ++run.piecesTaken;
        if (run.last == Step::PartDue || run.last == Step::Complete) {
            // The due part is copied out before partSent acknowledges it, as the server side would
            // take it.
            run.parts.emplace_back(reinterpret_cast<const char*>(assembler.part()), assembler.partSize());
            assembler.partSent();
        }
        // Stops at the step that ends the message, so a failure is the last step recorded and no
        // further pieces are fed.
        if (run.last == Step::Complete || run.last == Step::ChunkFailed) break;
    }
    return run;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string all;
    for (const std::string& part : parts) all += part;
    return all;
}

TEST(MessageAssembler, ForwardsMessagesInPartsOfAtMost2009Bytes)
{
    const struct {
        const char* name;
        std::string message;
        std::string pieces;
        size_t parts;
    } cases[] = {
        {"20 bytes", sampleText(20), sampleText(20), 1},
        {"one piece", sampleText(13), sampleText(13), 1},
        {"just below a part", sampleText(1997), sampleText(1997), 1},
        {"two parts", sampleText(2010), sampleText(2010), 2},
        {"many parts", sampleText(20000), sampleText(20000), 10},
        {"protected, one chunk", sampleText(40), protect(sampleText(40), 299), 1},
        {"protected, part at a chunk end past 1749 bytes", sampleText(3000), protect(sampleText(3000), 299), 2},
        {"protected, parts inside chunks", sampleText(5000), protect(sampleText(5000), 260), 3},
    };
    for (const auto& c : cases) {
        const Fed run = feed(c.pieces);
        EXPECT_EQ(run.last, Step::Complete) << c.name;
        // The piece count is the input size rounded up to a multiple of 13. For example, 20 bytes
        // give 26, that is two pieces.
        EXPECT_EQ(run.piecesTaken * 13, c.pieces.size() + (13 - c.pieces.size() % 13) % 13) << c.name;
        EXPECT_EQ(joined(run.parts), c.message) << c.name;
        EXPECT_EQ(run.parts.size(), c.parts) << c.name;
        for (const std::string& part : run.parts) EXPECT_LE(part.size(), 2009u) << c.name;
    }
    // A protected message sends a part at the first chunk end beyond 1749 bytes.
    const Fed chunked = feed(protect(sampleText(3000), 299));
    ASSERT_EQ(chunked.parts.size(), 2u);
    // Five chunks hold 1495 data bytes and six hold 1794, so the first part ends after the sixth
    // chunk. The headers are not part of it.
    EXPECT_EQ(chunked.parts[0].size(), 6u * 299);
}

TEST(MessageAssembler, FailsChunksThatDoNotMatchTheirHeader)
{
    std::string badCrc = protect(sampleText(100), 299);
    // Byte 6 is the low byte of the first chunk's CRC in chunkHeader.
    badCrc[6] ^= 0x80;
    std::string badData = protect(sampleText(100), 299);
    // Byte 50 lies in the data, which runs from byte 13 to 112. The 113 bytes make 9 pieces, so
    // both failures come at the last one.
    badData[50] ^= 0x01;
    const struct {
        const char* name;
        std::string pieces;
        size_t piecesTaken;  // up to the failure
    } cases[] = {
        {"bad CRC", badCrc, 9},
        {"bad data", badData, 9},
        {"length 0", chunkHeader(0, 0) + sampleText(13), 1},
        {"length 300", chunkHeader(crc32(sampleText(300)), 300) + sampleText(300), 1},
        {"data past the length", chunkHeader(crc32(sampleText(5)), 5) + sampleText(13), 2},
        {"ends inside the chunk", chunkHeader(crc32(sampleText(20)), 20) + sampleText(19), 3},
        {"ends at a header", sampleText(13) + chunkHeader(0, 13), 2},
    };
    for (const auto& c : cases) {
        const Fed run = feed(c.pieces);
        EXPECT_EQ(run.last, Step::ChunkFailed) << c.name;
        EXPECT_EQ(run.piecesTaken, c.piecesTaken) << c.name;
        EXPECT_TRUE(run.parts.empty()) << c.name;
    }
}

TEST(MessageAssembler, TakesPiecesOnlyInsideAMessage)
{
    MessageAssembler assembler;
    // Six meaningful bytes; the rest of the piece is zero.
    const Piece piece{'*', 'O', 'P', 'C', '?', '\n'};
    EXPECT_EQ(assembler.take(piece), Step::Refused);
    // A message of length 0 leaves the assembler closed, so pieces are still refused.
    assembler.start(0);
    EXPECT_FALSE(assembler.open());
    EXPECT_EQ(assembler.take(piece), Step::Refused);
    assembler.start(6);
    // With L = 6 the first piece completes the message and its first 6 bytes are the part.
    EXPECT_EQ(assembler.take(piece), Step::Complete);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(assembler.part()), assembler.partSize()), "*OPC?\n");
    EXPECT_EQ(assembler.take(piece), Step::Refused);
    // A due part that was never sent fails the message rather than growing past the record.
    assembler.start(4000);
    Step step = Step::Continue;
    // 160 pieces are 2080 bytes, more than the 2009-byte bound, and partSent is never called here.
    for (int i = 0; i < 160 && step != Step::ChunkFailed; ++i) step = assembler.take(piece);
    EXPECT_EQ(step, Step::ChunkFailed);
    EXPECT_LE(assembler.partSize(), 2009u);
}

}  // namespace
}  // namespace spi_slave_link
