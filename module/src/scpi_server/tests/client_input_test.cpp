#include "client_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace module_server {
namespace {

// Records what the input passes on; the pieces of a message are joined again.
struct Recorder : ClientInputSink {
    void onMessagePiece(const char* data, size_t len, bool last) override
    {
        message.append(data, len);
        if (!last) return;
        events.push_back(message);
        message.clear();
    }
    void onParserReset() override { events.emplace_back("<reset>"); }
    void onOverflow() override { events.emplace_back("<overflow>"); }
    std::vector<std::string> events;
    std::string message;
};

// Takes the bytes of one read and works through all of them, one event per turn.
void feed(ClientInput& input, Recorder& sink, const std::string& text)
{
    if (input.take(text.data(), text.size(), sink))
        while (input.next(sink)) {}
    EXPECT_FALSE(input.hasUnread());
}

// Pieces of one client's stream, the messages passed on, and the bytes left unfinished.
struct AssemblyCase {
    std::vector<std::string> pieces;
    std::vector<std::string> messages;
    size_t pending;
};

TEST(ClientInput, PassesOnlyCompleteMessages)
{
    const AssemblyCase cases[] = {
        {{":FREQ 1", "e9\n*IDN?\n:POW"}, {":FREQ 1e9\n", "*IDN?\n"}, 4},
        // Newlines inside quoted strings and blocks do not end a message.
        {{":TEXT \"a\nb\";:DATA #15a\nb", "cd\n"}, {":TEXT \"a\nb\";:DATA #15a\nbcd\n"}, 0},
        {{":A '\n", "'\n#0x\n"}, {":A '\n'\n", "#0x\n"}, 0},
        // A message completed by a piece that also holds whole messages and a reset text.
        {{"*CL", "S\n@CarridgeReturn\r\n*IDN?\n:A"}, {"*CLS\n", "<reset>", "*IDN?\n"}, 2},
        // The reset text split over two reads is still the reset message.
        {{"@Carridge", "Return \n"}, {"<reset>"}, 0},
    };
    for (const AssemblyCase& c : cases) {
        ClientInput input(1024);
        Recorder sink;
        for (const std::string& piece : c.pieces) feed(input, sink, piece);
        EXPECT_EQ(sink.events, c.messages) << c.pieces[0];
        EXPECT_EQ(input.pendingSize(), c.pending) << c.pieces[0];
    }
}

TEST(ClientInput, ResetTextAtAMessageBoundary)
{
    ClientInput input(1024);
    Recorder sink;
    feed(input, sink, "*OPC?\n@CarridgeReturn\r\n*OPC?\n@CarridgeReturnX\n");
    EXPECT_EQ(sink.events, (std::vector<std::string>{"*OPC?\n", "<reset>", "*OPC?\n", "@CarridgeReturnX\n"}));
}

// One message per turn: the rest of a read waits, also when it holds complete messages.
TEST(ClientInput, GivesOneMessagePerTurn)
{
    ClientInput input(1024);
    Recorder sink;
    ASSERT_TRUE(input.take("*RST\n*RST\n:A", 12, sink));
    EXPECT_EQ(sink.events, (std::vector<std::string>{"*RST\n"}));
    EXPECT_TRUE(input.hasUnread());
    ASSERT_TRUE(input.next(sink));
    EXPECT_EQ(sink.events, (std::vector<std::string>{"*RST\n", "*RST\n"}));
    EXPECT_FALSE(input.next(sink));  // ":A" stays as the unfinished message
    EXPECT_FALSE(input.hasUnread());
    EXPECT_EQ(input.pendingSize(), 2u);
}

// After an overflow the rest of the message is skipped as the parser would read it: a newline
// inside its quoted strings or blocks does not end it, so none of its bytes runs. A block
// header that announces more than fits is refused at once, before the block's bytes.
struct OverflowCase {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> events;
};

TEST(ClientInput, OverflowSkipsTheRestOfTheMessageAsTheParserReadsIt)
{
    const OverflowCase cases[] = {
        {"open string", {":A \"1\n", "23\nxxxxxxxxxxxxxxxx", "xx\n*RST\n\"\n*IDN?\n"}, {"<overflow>", "*IDN?\n"}},
        {"open block", {":LOAD #15ab", "cdxxxxxxxxxxxxxxxxxxx\n", "*IDN?\n"}, {"<overflow>", "*IDN?\n"}},
        // Refused with its header; the block's own bytes, newlines and all, are skipped.
        {"block too long", {":LOAD #220abc\n*RST\n", "0123456789a\n*IDN?\n"}, {"<overflow>", "*IDN?\n"}},
        {"block hiding a message", {":A #217\n:B\n0123456789ab", "c\n*IDN?\n"}, {"<overflow>", "*IDN?\n"}},
        {"header in pieces", {":A #2", "1", "5", "\n*IDN?\n", "0123456789abc\n*IDN?\n"}, {"<overflow>", "*IDN?\n"}},
        // The message ended with the bytes that did not fit: nothing more is skipped.
        {"ended past the bound", {"0123456789abcdefghij\n*IDN?\n"}, {"<overflow>", "*IDN?\n"}},
        // Exactly the bound with its newline still fits; one byte more does not.
        {"fits", {"123456789012345\n"}, {"123456789012345\n"}},
        {"one byte over", {"1234567890123456\n*IDN?\n"}, {"<overflow>", "*IDN?\n"}},
        {"block that fits", {":A #19abcdefghi\n"}, {":A #19abcdefghi\n"}},
        {"block one byte over", {":AB #19abc\nefghi\n*IDN?\n"}, {"<overflow>", "*IDN?\n"}},
    };
    for (const OverflowCase& c : cases) {
        ClientInput input(16);
        Recorder sink;
        for (const std::string& piece : c.pieces) feed(input, sink, piece);
        EXPECT_EQ(sink.events, c.events) << c.name;
        EXPECT_FALSE(input.skipping()) << c.name;
        EXPECT_EQ(input.pendingSize(), 0u) << c.name;
    }
}

// A false block length skips as many bytes as it announced: the client's reads are taken
// and dropped meanwhile, and nothing of them is held.
TEST(ClientInput, SkipsABlockUntilItsLastByteArrives)
{
    ClientInput input(16);
    Recorder sink;
    feed(input, sink, ":LOAD #220abcdefghij");
    EXPECT_EQ(sink.events, (std::vector<std::string>{"<overflow>"}));
    EXPECT_TRUE(input.skipping());
    EXPECT_EQ(input.pendingSize(), 0u);
    feed(input, sink, "\n*IDN?\n\"");
    EXPECT_TRUE(input.skipping());
    EXPECT_EQ(input.heldBytes(), 0u);
    feed(input, sink, "kl\n*IDN?\n");
    EXPECT_FALSE(input.skipping());
    EXPECT_EQ(sink.events, (std::vector<std::string>{"<overflow>", "*IDN?\n"}));
}

TEST(ClientInput, ClearForgetsPendingTextAndSkipping)
{
    ClientInput input(8);
    Recorder sink;
    feed(input, sink, ":A \"456789");  // dropped inside a string
    EXPECT_TRUE(input.skipping());
    input.clear();
    feed(input, sink, "*CLS\n");
    EXPECT_EQ(sink.events, (std::vector<std::string>{"<overflow>", "*CLS\n"}));
}

// An unfinished message grows in reads of 2048 bytes up to nearly the bound, with at most
// 1.25 bytes held per byte of text; once the message completes nothing is held any more.
TEST(ClientInput, HoldsLittleMoreThanItsTextAndNothingAfterTheMessage)
{
    const size_t bound = 3u << 20;
    ClientInput input(bound);
    Recorder sink;
    const std::string read(2048, 'x');
    size_t fed = 0;
    for (; fed + read.size() < bound - 10; fed += read.size()) {
        feed(input, sink, read);
        ASSERT_LE(input.heldBytes(), input.pendingSize() * 5 / 4 + 4096) << "after " << fed;
    }
    feed(input, sink, std::string(bound - 10 - fed, 'x'));
    EXPECT_EQ(input.pendingSize(), bound - 10);
    EXPECT_LE(input.heldBytes(), input.pendingSize() * 5 / 4);
    feed(input, sink, "\n");
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].size(), bound - 9);
    EXPECT_EQ(input.heldBytes(), 0u);
}

// Counts messages without keeping their text.
struct Counter : ClientInputSink {
    void onMessagePiece(const char*, size_t, bool last) override { messages += last; }
    void onParserReset() override {}
    void onOverflow() override {}
    size_t messages = 0;
};

// Resident bytes of this process, counted page by page; 0 when the system does not say.
size_t residentBytes()
{
    std::ifstream rollup("/proc/self/smaps_rollup");
    for (std::string line; std::getline(rollup, line);)
        if (line.rfind("Rss:", 0) == 0) return std::stoul(line.substr(4)) * 1024;
    return 0;
}

// A message of `size` bytes in reads of 2048, its newline last.
void sendMessage(ClientInput& input, Counter& sink, size_t size, bool finish)
{
    const std::string read(2048, 'x');
    for (size_t fed = 0; fed < size; fed += read.size())
        input.take(read.data(), std::min(read.size(), size - fed), sink);
    if (finish) input.take("\n", 1, sink);
}

// The memory of a finished message goes back to the system, also when the process took more
// after it (another client's text, a reply) and after earlier large messages: an idle client
// costs the server nothing of what it sent.
TEST(ClientInput, AFinishedMessageLeavesNothingResident)
{
    // Large beside what the allocator and the sanitizers keep resident on their own (their
    // caches, a huge page), so only a message that stayed resident can pass the bounds.
    const size_t bound = 16u << 20;
    const size_t size = 12000000;
    Counter sink;
    ClientInput earlier(bound);
    sendMessage(earlier, sink, size, true);
    const size_t before = residentBytes();
    if (before == 0) GTEST_SKIP() << "no /proc/self/smaps_rollup";

    ClientInput input(bound);
    sendMessage(input, sink, size, false);
    // Held text is resident; had the earlier message stayed resident, this one would reuse it.
    EXPECT_GE(residentBytes(), before + size * 9 / 10) << "the earlier message stayed resident";
    const std::vector<char> later(256 * 1024, 1);
    sendMessage(input, sink, 0, true);
    ASSERT_EQ(sink.messages, 2u);
    EXPECT_LE(residentBytes(), before + later.size() + size / 4)
        << "resident before the message: " << before << ", the message: " << size;
}

}  // namespace
}  // namespace module_server
