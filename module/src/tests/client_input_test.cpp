#include "client_input.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scpi/scpi.h"

namespace module_server {
namespace {

struct Recorder : ClientInputSink {
    void onMessage(const char* data, size_t len) override { events.emplace_back(data, len); }
    void onParserReset() override { events.emplace_back("<reset>"); }
    void onOverflow() override { events.emplace_back("<overflow>"); }
    std::vector<std::string> events;
};

void feed(ClientInput& input, Recorder& sink, const std::string& text) { input.take(text.data(), text.size(), sink); }

// Pieces of one client's stream, the messages passed on, and the bytes left unfinished.
struct AssemblyCase {
    std::vector<std::string> pieces;
    std::vector<std::string> messages;
    size_t pending;
};

TEST(ClientInput, PassesOnlyCompleteMessages) {
    const AssemblyCase cases[] = {
        {{":FREQ 1", "e9\n*IDN?\n:POW"}, {":FREQ 1e9\n", "*IDN?\n"}, 4},
        // Newlines inside quoted strings and blocks do not end a message.
        {{":TEXT \"a\nb\";:DATA #15a\nb", "cd\n"}, {":TEXT \"a\nb\";:DATA #15a\nbcd\n"}, 0},
        {{":A '\n", "'\n#0x\n"}, {":A '\n'\n", "#0x\n"}, 0},
    };
    for (const AssemblyCase& c : cases) {
        ClientInput input(1024);
        Recorder sink;
        for (const std::string& piece : c.pieces) feed(input, sink, piece);
        EXPECT_EQ(sink.events, c.messages) << c.pieces[0];
        EXPECT_EQ(input.pendingSize(), c.pending) << c.pieces[0];
    }
}

TEST(ClientInput, ResetTextAtAMessageBoundary) {
    ClientInput input(1024);
    Recorder sink;
    feed(input, sink, "*OPC?\n@CarridgeReturn\r\n*OPC?\n@CarridgeReturnX\n");
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{"*OPC?\n", "<reset>", "*OPC?\n", "@CarridgeReturnX\n"}));
}

TEST(ClientInput, OverflowDropsTheMessageAndSkipsToItsEnd) {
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

TEST(ClientInput, ClearForgetsPendingTextAndSkipping) {
    ClientInput input(8);
    Recorder sink;
    feed(input, sink, "0123456789");
    EXPECT_TRUE(input.skipping());
    input.clear();
    feed(input, sink, "*CLS\n");
    EXPECT_EQ(sink.events, (std::vector<std::string>{"<overflow>", "*CLS\n"}));
}

// The skipping scanner must find the same message end as the parser's own helper.
TEST(MessageEndFinder, AgreesWithTheParserOnRandomText) {
    std::mt19937 random(7);
    const std::string alphabet = "ab\"'#0123\n;, ";
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        const size_t expected = SCPI_MessageLength(text.data(), text.size());
        MessageEndFinder finder;
        size_t found = 0;  // 0: no end, as SCPI_MessageLength answers
        size_t offset = 0;
        while (offset < text.size()) {
            const size_t piece = std::min<size_t>(1 + random() % 5, text.size() - offset);
            const size_t at = finder.find(text.data() + offset, piece);
            if (at < piece) {
                found = offset + at + 1;
                break;
            }
            offset += piece;
        }
        EXPECT_EQ(found, expected) << text;
    }
}

}  // namespace
}  // namespace module_server
