// Where replies end in a byte stream, however it is cut into reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reply_test_util.h"
#include "scpi_reply/scpi_reply.h"

namespace kavri::scpi_reply {
namespace {

using test::block;

TEST(ReplySplitter, FirstReplyLength)
{
    struct Case {
        std::string text;
        size_t length;
    } cases[] = {
        {"+OK\r\n", 5},
        {"+OK\r", 0},
        {"+OK\n\r\n", 6},
        {"+O\r\rK\r\n", 7},
        {"1;+OK\r\nnext\r\n", 7},
        {"#15\r\nab;+OK\r\n", 13},  // "\r\n" inside the block does not end the reply
        {"#15\r\nab", 0},           // block bytes still to come
        {"#2", 0},                  // header incomplete
        {"#21", 0},
        {"#", 0},
        {"#H1F;+OK\r\n", 10},  // not a block header
        {"#0\r\n", 4},         // indefinite form is not taken as a block
        {"#10;+OK\r\n", 9},    // empty block
        {"#3\r\n", 4},         // a header cut short by text is text
        {"#5ab\r\n", 6},
        {"#3#15\r\n\r\n;+OK\r\n", 15},  // a header after text that looked like one
        {"##15\r\n\r\n;\r\n", 11},
        {"\r#15\r\n\r\n;\r\n", 11},
        {"#2\r\r\n", 5},
        {std::string("#210\r\n\r\n\r\n\r\n\r\n\r\n", 16), 16},
        {"x#15\r\n\r\n\r\n" + block(12) + "\r\n", 10 + 16 + 2},
    };
    for (const Case& c : cases) EXPECT_EQ(completeReplyLength(c.text), c.length) << c.text;
}

// Every stream is read whole, in every two-part cut and byte by byte: the replies are the same.
TEST(ReplyBuffer, RepliesDoNotDependOnHowTheStreamIsCut)
{
    struct Case {
        std::string stream;
        std::vector<std::string> replies;
        std::string pending;
    } cases[] = {
        {"+OK\r\n5;+OK\r\n", {"+OK", "5;+OK"}, ""},
        {"\r\n\r\n", {"", ""}, ""},
        {"0" + block(40) + "1,2;+OK\r\n#3\r\n", {"0" + block(40) + "1,2;+OK", "#3"}, ""},
        {block(2) + "\r\n" + block(9) + ";+OK\r\n#21", {block(2), block(9) + ";+OK"}, "#21"},
        {"-ERR -113, \"Undefined header\"\r\n+O", {"-ERR -113, \"Undefined header\""}, "+O"},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::string>> cuts;  // chunk boundaries of every way of reading
        cuts.push_back({c.stream});
        for (size_t at = 1; at < c.stream.size(); ++at) cuts.push_back({c.stream.substr(0, at), c.stream.substr(at)});
        std::vector<std::string> bytes;
        for (char ch : c.stream) bytes.emplace_back(1, ch);
        cuts.push_back(bytes);

        for (const auto& chunks : cuts) {
            ReplyBuffer buffer;
            std::vector<std::string> replies;
            std::string reply;
            for (const std::string& chunk : chunks) {
                buffer.append(chunk.data(), chunk.size());
                while (buffer.next(reply)) replies.push_back(reply);
            }
            EXPECT_EQ(replies, c.replies)
                << c.stream << " in " << chunks.size() << " chunks, first " << chunks.front().size();
            EXPECT_EQ(buffer.pending(), c.pending) << c.stream;
        }
    }
}

TEST(ReplySplitter, CountsOnlyTheBytesOfTheReplyThatEnds)
{
    ReplySplitter splitter;
    const std::string first = "#15ab\r\n";
    EXPECT_EQ(splitter.feed(first.data(), first.size()), 0u);  // two block bytes to come
    const std::string second = "c;+OK\r\nnext";
    EXPECT_EQ(splitter.feed(second.data(), second.size()), 7u);
    // The rest belongs to the next reply, which starts from text.
    const std::string third = "\r\n";
    EXPECT_EQ(splitter.feed(third.data(), third.size()), 2u);
}

TEST(ReplyBuffer, ClearStartsOverInTheMiddleOfABlock)
{
    ReplyBuffer buffer;
    std::string reply;
    buffer.append("#15ab", 5);
    EXPECT_FALSE(buffer.next(reply));
    buffer.clear();  // a new connection: the old block is forgotten
    EXPECT_EQ(buffer.pending(), "");
    buffer.append("+OK\r\n", 5);
    ASSERT_TRUE(buffer.next(reply));
    EXPECT_EQ(reply, "+OK");
}

// What the assembler writes, the splitter reads back as the same replies.
class Collector final : public ReplySink {
public:
    void piece(const char* data, size_t len, bool /*closing*/) override { buffer.append(data, len); }
    ReplyBuffer buffer;
};

TEST(ReplyCodec, AssembledRepliesReadBackWhole)
{
    Collector collector;
    ReplyAssembler assembler(collector);
    const std::vector<size_t> lengths = {0, 1, 2042, 4090, 100000};
    for (size_t length : lengths) {
        const std::string header = test::blockHeader(length);
        const std::string bytes = test::blockBytes(length);
        assembler.write("7", 1);
        assembler.write(header.data(), header.size(), length);
        assembler.write(bytes.data(), bytes.size(), length);
        assembler.write("1,2", 3);
        assembler.close();
    }
    const std::string longText(5000, 'x');
    assembler.write(longText.data(), longText.size());
    assembler.writeError(-222, "Data out of range");
    assembler.close();

    std::string reply;
    for (size_t length : lengths) {
        ASSERT_TRUE(collector.buffer.next(reply)) << length;
        if (length == 0) {
            EXPECT_EQ(reply, "7;#10;1,2;+OK");  // no bytes to come: not a block
        } else {
            EXPECT_EQ(reply, "7" + test::block(length) + "1,2;+OK") << length;
        }
    }
    ASSERT_TRUE(collector.buffer.next(reply));
    EXPECT_EQ(reply, longText + ";-ERR -222, \"Data out of range\"");
    EXPECT_FALSE(collector.buffer.next(reply));
    EXPECT_EQ(collector.buffer.pending(), "");
}

}  // namespace
}  // namespace kavri::scpi_reply
