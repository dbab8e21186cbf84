// What a client receives for one message: results joined by ";", "+OK" unless an error was
// written, errors inline, blocks and long texts streamed in pieces with the closing text whole.
#include <gtest/gtest.h>

#include "fixture_server.h"

namespace module_server_test {
namespace {

struct Exchange {
    const char* message;
    std::string reply;
};

class ReplyGrammar : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorText();
        ASSERT_TRUE(server.connect(client)) << client.errorText();
    }
    void expectExchanges(const std::vector<Exchange>& exchanges)
    {
        for (const Exchange& e : exchanges) EXPECT_EQ(ask(client, e.message), e.reply) << "message: " << e.message;
    }

    FixtureServer server;
    ScpiClient client;
};

TEST_F(ReplyGrammar, SettingsQueriesErrorsAndCompoundMessages)
{
    expectExchanges({
        {":TEST:VAL 5\n", "+OK"},
        {":TEST:VAL?\n", "5;+OK"},
        {":TEST:PAIR?\n", "1,2;+OK"},
        {":TEST:VAL 7;:TEST:VAL?\n", "7;+OK"},
        {":TEST:VAL?;:TEST:PAIR?;*OPC?\n", "7;1,2;1;+OK"},
        {":TEST:VAL 1e9;:TEST:VAL?\n", "-ERR -222, \"Data out of range\";7"},
        {":TEST:VAL?;:TEST:FAIL;:TEST:PAIR?\n", "7;-ERR -221, \"Settings conflict\";1,2"},
        {":TEST:SIL\n", "-ERR -200, \"Execution error\""},
        {":NOPE?\n", "-ERR -113, \"Undefined header\""},
        {":TEST:VAL\n", "-ERR -109, \"Missing parameter\""},
        {"\n", "+OK"},
        {"*IDN?\n", "Orvak Electronics Ltd.,ZR6391D,Analog Signal Generator,11-2023;+OK"},
        // Only an error written by the parser suppresses "+OK", never text that reads "-ERR".
        {":TEST:ECHO? -ERR\n", "-ERR;+OK"},
        {":TEST:ECHO? \"x;y,z\"\n", "x;y,z;+OK"},
        // The device-dependent text stays in the queue; the reply carries the standard text.
        {":TEST:ERR?\n", "-222,\"Param 0 [-100 - 100]\";+OK"},
        {":TEST:ERR?\n", "-221,\"test failure\";+OK"},
        {":TEST:ERR?\n", "-200,\"Execution error\";+OK"},
    });
}

TEST_F(ReplyGrammar, BlockRepliesStreamAndCloseWhole)
{
    // Header "#4<len>" is 6 bytes; a reply whose block ends exactly at a 2048-byte piece
    // boundary closes with "+OK" alone, any other with ";+OK" -- also when the last piece
    // has no room left for it.
    for (size_t length : {10u, 2042u, 2043u, 4084u, 4087u, 4088u, 4089u, 4090u, 4091u, 5000u, 100000u}) {
        const std::string header = "#" + std::to_string(std::to_string(length).size()) + std::to_string(length);
        const size_t total = header.size() + length;
        const std::string expected = header + blockBytes(length) + (total % 2048 == 0 ? "+OK" : ";+OK");
        EXPECT_EQ(ask(client, ":TEST:BLOC? " + std::to_string(length) + "\n"), expected) << "block of " << length;
    }
    // Results around a block follow it directly.
    EXPECT_EQ(ask(client, ":TEST:VAL?;:TEST:BLOC? 10;:TEST:PAIR?\n"), "0#210" + blockBytes(10) + "1,2;+OK");
}

TEST_F(ReplyGrammar, LongTextRepliesAreNotCut)
{
    for (size_t length : {2040u, 2043u, 2044u, 2045u, 2046u, 2048u, 2049u, 5000u, 20000u}) {
        std::string text(length, ' ');
        for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
        EXPECT_EQ(ask(client, ":TEST:TEXT? " + std::to_string(length) + "\n"), text + ";+OK") << "text of " << length;
        EXPECT_EQ(ask(client, ":TEST:PAIR?;:TEST:TEXT? " + std::to_string(length) + "\n"), "1,2;" + text + ";+OK");
    }
}

class ReplyGrammarWithoutOk : public ReplyGrammar {
protected:
    void SetUp() override
    {
        server.environment("TEST_BSP_PARSER_OK=0");
        ReplyGrammar::SetUp();
    }
};

TEST_F(ReplyGrammarWithoutOk, NoReplyCarriesOk)
{
    expectExchanges({
        {":TEST:VAL 5\n", ""},
        {"\n", ""},
        {":TEST:VAL?\n", "5"},
        {":TEST:PAIR?;:TEST:VAL?\n", "1,2;5"},
        {":TEST:FAIL\n", "-ERR -221, \"Settings conflict\""},
        {":TEST:BLOC? 4090\n", "#44090" + blockBytes(4090)},
        {":TEST:BLOC? 3\n", "#13" + blockBytes(3)},
    });
}

class ReplyGrammarAfterPowerUpErrors : public ReplyGrammar {
protected:
    void SetUp() override
    {
        server.environment("TEST_BSP_POWERUP_ERROR=1");
        ReplyGrammar::SetUp();
    }
};

// The power-up recall's errors stay queued, but the first reply starts clean.
TEST_F(ReplyGrammarAfterPowerUpErrors, FirstReplyIsClean)
{
    expectExchanges({
        {":TEST:VAL 1\n", "+OK"},
        {":TEST:PAIR?\n", "1,2;+OK"},
        {":TEST:ERR?\n", "-221,\"power-up recall failed\";+OK"},
    });
}

class ReplyGrammarWithIdentity : public ReplyGrammar {
protected:
    void SetUp() override
    {
        server.module().slot('D', "Acme Instruments").slot('I', "ZX100").slot('S', "SN-0042").slot('F', "12-2025");
        ReplyGrammar::SetUp();
    }
};

TEST_F(ReplyGrammarWithIdentity, IdentificationComesFromTheDeviceConfiguration)
{
    EXPECT_EQ(ask(client, "*IDN?\n"), "Acme Instruments,ZX100,SN-0042,12-2025;+OK");
}

// flash.inf is written from outside: identity texts holding reply grammar ("#" and digits would
// read as a block header) are answered escaped.
class ReplyGrammarWithGrammarInIdentity : public ReplyGrammar {
protected:
    void SetUp() override
    {
        server.module().slot('I', "ZX#210;b").slot('S', "SN\"42\\");
        ReplyGrammar::SetUp();
    }
};

TEST_F(ReplyGrammarWithGrammarInIdentity, IdentificationIsAnsweredEscaped)
{
    EXPECT_EQ(ask(client, "*IDN?;*OPC?\n"), "Orvak Electronics Ltd.,ZX\\x23210\\x3Bb,SN\\x2242\\x5C,11-2023;1;+OK");
}

}  // namespace
}  // namespace module_server_test
