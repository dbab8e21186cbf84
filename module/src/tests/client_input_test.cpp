#include "client_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace module_server {
namespace {

struct Recorder : ClientInputSink {
    void onMessage(const char* data, size_t len) override { events.emplace_back(data, len); }
    void onParserReset() override { events.emplace_back("<reset>"); }
    void onOverflow() override { events.emplace_back("<overflow>"); }
    std::vector<std::string> events;
};

void feed(ClientInput& input, Recorder& sink, const std::string& text)
{
    input.take(text.data(), text.size(), sink);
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

TEST(ClientInput, OverflowDropsTheMessageAndSkipsToItsEnd)
{
    ClientInput input(16);
    Recorder sink;
    // A block announced longer than the bound: dropped, then skipped to its real end.
    feed(input, sink, ":LOAD #220abcdefghij");
    EXPECT_EQ(sink.events, (std::vector<std::string>{"<overflow>"}));
    EXPECT_TRUE(input.skipping());
    EXPECT_EQ(input.pendingSize(), 0u);
    feed(input, sink, "\n\n\n\n\n\n\n\n\n\n");  // the block's last ten bytes are newlines
    EXPECT_TRUE(input.skipping());
    feed(input, sink, "\n*IDN?\n");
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

}  // namespace
}  // namespace module_server
