// The host's SCPI front end on socketpairs, with a small command table of its own: the reply
// framing (joins, the 2048-byte pieces of blocks and long texts, error lines, service
// requests), each socket's input kept apart, the bound of unfinished input, the watchdog
// that drops a half message, the lease, and how a block tells a setting from a LAN peer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "instrument_sdk/ScpiFrontEnd.h"
#include "instrument_sdk/ScpiParser.h"
#include "posix/unique_fd.h"
#include "sim_env/sim_fail.h"
#include "support/front_end_client.h"
#include "testsupport/child_process.h"
#include "testsupport/net_lease.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

namespace {

using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;
using OrvakElec::Kavri::ScpiFrontEnd;
using sdk_test::FrontEndClient;
using namespace std::chrono_literals;

// Bytes 0..255 over and over, so a block holds every byte value (also CR LF).
std::string blockData(size_t length)
{
    std::string data(length, '\0');
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>(i % 256);
    return data;
}

std::string blockHeader(size_t length)
{
    const std::string digits = std::to_string(length);
    return "#" + std::to_string(digits.size()) + digits;
}

size_t lengthParameter(scpi_t* context)
{
    uint32_t length = 0;
    SCPI_ParamUInt32(context, &length, true);
    return length;
}

scpi_result_t setting(scpi_t* context)
{
    SCPI_ParamSkipAll(context);
    return SCPI_RES_OK;
}

scpi_result_t twoValues(scpi_t* context)
{
    SCPI_ResultInt32(context, 1);
    SCPI_ResultInt32(context, 2);
    return SCPI_RES_OK;
}

scpi_result_t textOfLength(scpi_t* context)
{
    const std::string text(lengthParameter(context), 't');
    SCPI_ResultCharacters(context, text.data(), text.size());
    return SCPI_RES_OK;
}

scpi_result_t blockOfLength(scpi_t* context)
{
    const std::string data = blockData(lengthParameter(context));
    SCPI_ResultArbitraryBlock(context, data.data(), data.size());
    return SCPI_RES_OK;
}

scpi_result_t blockReadingError(scpi_t* context)
{
    SCPI_ResultArbitraryBlock(context, "ab-ERR -1cd", 11);
    return SCPI_RES_OK;
}

scpi_result_t lineEnd(scpi_t* context)
{
    SCPI_ResultCharacters(context, "\r\n", 2);
    return SCPI_RES_OK;
}

// A module's error answer relayed as text, marked as an error the way the forwarding does.
scpi_result_t relayedError(scpi_t* context)
{
    const char relayed[] = "-ERR -222, \"Data out of range\"";
    SCPI_ResultCharacters(context, relayed, sizeof relayed - 1);
    static_cast<userContext_t*>(context->user_context)->had_error_line = 1;
    return SCPI_RES_OK;
}

// A text result whose letters read "-ERR": a value, not an error.
scpi_result_t nameWithErrorLetters(scpi_t* context)
{
    SCPI_ResultCharacters(context, "A-ERRB", 6);
    return SCPI_RES_OK;
}

scpi_result_t failsSilently(scpi_t*)
{
    return SCPI_RES_ERR;
}

const scpi_command_t kCommands[] = {
    {"*IDN?", SCPI_CoreIdnQ, -1},
    {"*SRE", SCPI_CoreSre, -1},
    {"*CLS", SCPI_CoreCls, -1},
    {":TEST:SET", setting, -1},
    {":TEST:VALues?", twoValues, -1},
    {":TEST:TEXT?", textOfLength, -1},
    {":TEST:BLOCk?", blockOfLength, -1},
    {":TEST:ERRBlock?", blockReadingError, -1},
    {":TEST:CRLF?", lineEnd, -1},
    {":TEST:RELay?", relayedError, -1},
    {":TEST:FAIL", failsSilently, -1},
    {":TEST:NAMe?", nameWithErrorLetters, -1},
    SCPI_CMD_LIST_END,
};

constexpr const char* kIdn = "Maker,Model,SN1,2.0";

class FrontEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.valid());
        frontEnd = std::make_unique<ScpiFrontEnd>(kCommands, ScpiFrontEnd::Identity{"Maker", "Model", "SN1", "2.0"});
        ASSERT_TRUE(first.open(*frontEnd));
        ASSERT_TRUE(second.open(*frontEnd));
    }

    TempRoot root;
    std::unique_ptr<ScpiFrontEnd> frontEnd;
    FrontEndClient first;
    FrontEndClient second;
};

TEST_F(FrontEnd, RepliesFollowTheReplyGrammar)
{
    struct Case {
        const char* message;
        std::string reply;
    } cases[] = {
        {":TEST:SET 1\n", "+OK"},
        {"*IDN?\n", std::string(kIdn) + ";+OK"},
        {"*IDN?;:TEST:VAL?\n", std::string(kIdn) + ";1,2;+OK"},
        {":TEST:VAL?;:TEST:SET 4;:TEST:VAL?\n", "1,2;1,2;+OK"},
        {"*IDN?;*OPC\n", std::string(kIdn) + ";-ERR -113, \"Undefined header\""},
        {":TEST:CRLF?\n", "+OK"},
        {":TEST:CRLF?;:TEST:VAL?\n", "1,2;+OK"},
        {":TEST:REL?\n", "-ERR -222, \"Data out of range\""},
        {":TEST:NAME?\n", "A-ERRB;+OK"},
        {":TEST:NAME?;:TEST:VAL?\n", "A-ERRB;1,2;+OK"},
        {":TEST:FAIL\n", "-ERR -200, \"Execution error\""},
        {":TEST:ERRB?\n", "#211ab-ERR -1cd;+OK"},
        {":TEST:BLOC? 4;:TEST:VAL?\n", blockHeader(4) + blockData(4) + "1,2;+OK"},
    };
    for (const Case& c : cases) EXPECT_EQ(first.ask(c.message), c.reply) << c.message;
    EXPECT_EQ(first.raw(), "");  // one reply per message
}

TEST_F(FrontEnd, BlocksStreamInPiecesAndCloseByTheBoundary)
{
    // The header "#42042" and 2042 bytes fill the reply buffer exactly.
    struct Case {
        size_t length;
        const char* closing;
    } cases[] = {{2041, ";+OK"}, {2042, "+OK"}, {2043, ";+OK"}, {4090, "+OK"}, {10000, ";+OK"}};
    for (const Case& c : cases) {
        const std::string message = ":TEST:BLOC? " + std::to_string(c.length) + "\n";
        EXPECT_EQ(first.ask(message), blockHeader(c.length) + blockData(c.length) + c.closing) << c.length;
    }
}

TEST_F(FrontEnd, LongTextsAreSentWholeWithTheirClosing)
{
    for (size_t length : {2040u, 2044u, 2045u, 2048u, 2049u, 9000u}) {
        const std::string message = ":TEST:TEXT? " + std::to_string(length) + "\n";
        EXPECT_EQ(first.ask(message), std::string(length, 't') + ";+OK") << length;
    }
    EXPECT_EQ(first.ask(":TEST:TEXT? 2046;:TEST:VAL?\n"), std::string(2046, 't') + ";1,2;+OK");
}

TEST_F(FrontEnd, ServiceRequestGoesOutAheadOfTheReply)
{
    EXPECT_EQ(first.ask("*SRE 4\n"), "+OK");
    first.send("*IDN?;FOO\n");
    EXPECT_EQ(first.raw(), "**SRQ: 0x44 (68)\r\n" + std::string(kIdn) + ";-ERR -113, \"Undefined header\"\r\n");
}

TEST_F(FrontEnd, SplitMessageIsAnsweredOnceAfterItsEnd)
{
    EXPECT_FALSE(first.send("*ID").complete);
    EXPECT_FALSE(first.send("N?;:TEST:V").complete);
    EXPECT_EQ(first.raw(), "");
    EXPECT_EQ(frontEnd->leaseOwner(), -1);  // a half message never holds the parser
    EXPECT_TRUE(first.send("AL?\n").complete);
    EXPECT_EQ(first.reply(), std::string(kIdn) + ";1,2;+OK");
    EXPECT_EQ(first.raw(), "");
}

TEST_F(FrontEnd, HalfMessagesOfTwoClientsNeverMix)
{
    // The first client's block ends one message and begins the next.
    first.send("*IDN?\n:TEST:VAL");
    EXPECT_EQ(first.reply(), std::string(kIdn) + ";+OK");
    EXPECT_EQ(second.ask("?\n").substr(0, 5), "-ERR ");
    EXPECT_EQ(second.ask("*IDN?\n"), std::string(kIdn) + ";+OK");
    EXPECT_EQ(first.ask("?\n"), "1,2;+OK");
}

TEST_F(FrontEnd, SeveralMessagesInOneBlockAreAnsweredInOrder)
{
    const ScpiFrontEnd::Fed fed = first.send("*IDN?\n:TEST:SET 2\n:TEST:VAL?\n");
    EXPECT_TRUE(fed.complete);
    EXPECT_TRUE(fed.setting);
    EXPECT_EQ(first.reply(), std::string(kIdn) + ";+OK");
    EXPECT_EQ(first.reply(), "+OK");
    EXPECT_EQ(first.reply(), "1,2;+OK");
}

TEST_F(FrontEnd, EachTurnRunsOneMessageAndTellsWhetherItWasASetting)
{
    const ScpiFrontEnd::Fed firstTurn = first.sendOneTurn("*IDN?\n:TEST:SET 2\n:TEST:VAL?\n:TEST");
    EXPECT_TRUE(firstTurn.ranMessage);
    EXPECT_FALSE(firstTurn.setting);
    EXPECT_FALSE(firstTurn.complete);
    EXPECT_EQ(first.reply(), std::string(kIdn) + ";+OK");
    EXPECT_EQ(first.raw(), "");  // the rest waits for the client's next turns
    EXPECT_TRUE(frontEnd->messageWaiting(first.fd()));
    EXPECT_EQ(second.ask("*IDN?\n"), std::string(kIdn) + ";+OK");

    const ScpiFrontEnd::Fed setting = frontEnd->next(first.fd());
    EXPECT_TRUE(setting.ranMessage && setting.setting);
    EXPECT_EQ(first.reply(), "+OK");
    const ScpiFrontEnd::Fed query = frontEnd->next(first.fd());
    EXPECT_TRUE(query.ranMessage);
    EXPECT_FALSE(query.setting);
    EXPECT_EQ(first.reply(), "1,2;+OK");
    // The half message left is kept, and its watchdog runs from the read.
    const ScpiFrontEnd::Fed rest = frontEnd->next(first.fd());
    EXPECT_FALSE(rest.ranMessage || rest.complete);
    EXPECT_FALSE(frontEnd->messageWaiting(first.fd()));
    EXPECT_EQ(frontEnd->pendingBytes(first.fd()), 5u);
    EXPECT_TRUE(first.send(":VAL?\n").complete);
    EXPECT_EQ(first.reply(), "1,2;+OK");
}

TEST_F(FrontEnd, SkippedMessageThatStopsClosesItsClientOnceTheErrorLeft)
{
    first.send(":TEST:SET #9999999999");
    EXPECT_EQ(first.reply(), "-ERR -363, \"Input buffer overrun\"");
    const auto due = frontEnd->nextDeadline();
    ASSERT_TRUE(due.has_value());
    // A sender whose block is real keeps sending, and keeps its connection.
    second.send(":TEST:SET #9999999999");
    EXPECT_EQ(second.reply(), "-ERR -363, \"Input buffer overrun\"");
    frontEnd->expire(*due - 1ms);
    EXPECT_EQ(frontEnd->unservable(first.fd(), *due - 1ms), "");
    second.send(std::string(1000, '\n'));  // inside the block: still skipped
    frontEnd->expire(*due);
    EXPECT_EQ(frontEnd->unservable(first.fd(), *due), "its dropped message did not end");
    EXPECT_EQ(frontEnd->unservable(second.fd(), *due), "");
    EXPECT_EQ(first.raw(), "");  // one reply, and nothing more
    // A pause never ends a skip: the other sender is given up after its own time.
    const auto later = frontEnd->nextDeadline();
    ASSERT_TRUE(later.has_value());
    frontEnd->expire(*later);
    EXPECT_EQ(frontEnd->unservable(second.fd(), *later), "its dropped message did not end");
    EXPECT_EQ(second.raw(), "");
}

TEST_F(FrontEnd, BadInputAffectsOnlyItsClient)
{
    const char bytes[] = "\x01\xff\x00zz\x00;;,\n";
    const std::string garbage(bytes, sizeof bytes - 1);
    EXPECT_EQ(first.ask(garbage).substr(0, 5), "-ERR ");
    EXPECT_EQ(first.raw(), "");
    // An unterminated string or block keeps the message open, whatever follows.
    first.send(":TEST:SET \"abc\n*IDN?\n");
    second.send(":TEST:SET #220abc\n");
    EXPECT_EQ(first.raw(), "");
    EXPECT_EQ(second.raw(), "");
    FrontEndClient third;
    ASSERT_TRUE(third.open(*frontEnd));
    EXPECT_EQ(third.ask("*IDN?\n"), std::string(kIdn) + ";+OK");
    // Closing the string and the block ends both messages.
    EXPECT_EQ(first.ask("\"\n"), "+OK");
    EXPECT_EQ(second.ask("0123456789abcdef\n"), "+OK");
}

TEST_F(FrontEnd, ClientLeavingMidMessageTakesOnlyItsText)
{
    first.send(":TEST:SET #3100abc");
    EXPECT_GT(frontEnd->pendingBytes(first.fd()), 0u);
    const int gone = first.fd();
    first.leave();
    EXPECT_EQ(frontEnd->pendingBytes(gone), 0u);
    EXPECT_EQ(frontEnd->leaseOwner(), -1);
    EXPECT_EQ(second.ask("*IDN?\n"), std::string(kIdn) + ";+OK");
}

TEST_F(FrontEnd, OverlongMessageGetsInputBufferOverrunForItsClientAlone)
{
    const std::string piece(4096, 'a');
    for (size_t sent = 0; sent <= SCPI_INPUT_BUFFER_LENGTH; sent += piece.size()) first.send(piece);
    second.send(":TEST:VAL");  // another client's half message stays
    EXPECT_EQ(first.reply(), "-ERR -363, \"Input buffer overrun\"");
    EXPECT_EQ(frontEnd->pendingBytes(first.fd()), 0u);
    // The rest of the dropped message is skipped; the next message is answered.
    first.send(piece + "\n*IDN?\n");
    EXPECT_EQ(first.reply(), std::string(kIdn) + ";+OK");
    EXPECT_EQ(first.raw(), "");
    EXPECT_EQ(second.ask("?\n"), "1,2;+OK");
    EXPECT_TRUE(root.logged("SCPI input of socket")) << root.syslogText();
}

TEST_F(FrontEnd, MessageJustUnderTheBoundStillFits)
{
    // The longest message the parser takes: its text, a blank and the newline.
    const size_t textLength = SCPI_INPUT_BUFFER_LENGTH - 1 - std::strlen(":TEST:SET  \n") - 2;
    std::string message = ":TEST:SET \"" + std::string(textLength, 'x') + "\"\n";
    ASSERT_LT(message.size(), SCPI_INPUT_BUFFER_LENGTH);
    for (size_t at = 0; at < message.size(); at += 4096) first.send(message.substr(at, 4096));
    EXPECT_EQ(first.reply(), "+OK");
}

TEST_F(FrontEnd, BlockHeaderAnnouncingTooMuchIsRefusedAtOnceAndItsBytesSkipped)
{
    // 3145728 bytes of block cannot fit with the header in front of them.
    EXPECT_FALSE(first.send(":TEST:SET #" + std::string("73145728")).complete);
    EXPECT_EQ(first.reply(), "-ERR -363, \"Input buffer overrun\"");
    EXPECT_EQ(frontEnd->pendingBytes(first.fd()), 0u);
    // The announced bytes are skipped as they come (a newline among them ends nothing).
    const std::string piece(4096, '\n');
    size_t sent = 0;
    for (; sent + piece.size() <= 3145728; sent += piece.size()) first.send(piece);
    first.send(std::string(3145728 - sent, 'b') + "\n*IDN?\n");
    EXPECT_EQ(first.reply(), std::string(kIdn) + ";+OK");
    EXPECT_EQ(first.raw(), "");
    // A block that fits is taken.
    EXPECT_EQ(first.ask(":TEST:SET #210abcdefghij\n"), "+OK");
}

TEST_F(FrontEnd, WatchdogDropsAHalfMessageWithOneReplyAndItsTailNeverRuns)
{
    ASSERT_TRUE(frontEnd->watchdogPeriod() < 3000ms) << "the test shortens the watchdog";
    first.send(":TEST:VAL");
    second.send(":TEST:SET \"a;b");
    const auto due = frontEnd->nextDeadline();
    ASSERT_TRUE(due.has_value());
    frontEnd->expire(*due - 1ms);  // not yet
    EXPECT_EQ(first.raw(), "");
    frontEnd->expire(*due + frontEnd->watchdogPeriod());
    EXPECT_EQ(first.reply(), "-ERR -365, \"Time out error\"");
    EXPECT_EQ(second.reply(), "-ERR -365, \"Time out error\"");
    EXPECT_EQ(frontEnd->pendingBytes(first.fd()), 0u);
    // The tails end the dropped messages unanswered (the string of the second stays open until
    // its quote), then the clients are answered again.
    first.send("?\n");
    second.send("\n:TEST:SET 1\n\"\n");
    EXPECT_FALSE(frontEnd->nextDeadline().has_value());
    EXPECT_EQ(first.raw(), "");
    EXPECT_EQ(second.raw(), "");
    EXPECT_EQ(first.ask("*IDN?\n"), std::string(kIdn) + ";+OK");
    EXPECT_EQ(second.ask("*IDN?\n"), std::string(kIdn) + ";+OK");
    EXPECT_TRUE(root.logged("SCPI watchdog: unfinished message of socket " + std::to_string(first.fd())));
}

TEST_F(FrontEnd, WatchdogSparesAMessageWhoseRestWaitsUnread)
{
    first.send(":TEST:VAL");
    first.sendUnread("?\n");  // arrived while the server was busy elsewhere
    frontEnd->expire(*frontEnd->nextDeadline() + 1ms);
    EXPECT_GT(frontEnd->pendingBytes(first.fd()), 0u);
    first.feedUnread();
    EXPECT_EQ(first.reply(), "1,2;+OK");
    EXPECT_EQ(first.raw(), "");
}

TEST_F(FrontEnd, MoreTextInTimeKeepsTheHalfMessage)
{
    first.send(":TEST");
    const auto firstDue = *frontEnd->nextDeadline();
    ASSERT_TRUE(kavri::testsupport::pollUntil(
        [&] { return std::chrono::steady_clock::now() > firstDue - frontEnd->watchdogPeriod() / 2; }, 10s));
    first.send(":VAL");  // the watchdog counts from the last byte
    EXPECT_GT(*frontEnd->nextDeadline(), firstDue);
    frontEnd->expire(firstDue);
    EXPECT_EQ(first.ask("?\n"), "1,2;+OK");
    EXPECT_EQ(frontEnd->pendingBytes(first.fd()), 0u);
}

TEST_F(FrontEnd, ClientThatDoesNotReadHoldsOnlyItsOwnReplies)
{
    first.shrinkBuffers();
    const std::string query = ":TEST:TEXT? 4000\n";
    std::string block;
    while (block.size() + query.size() < 4096) block += query;
    for (int i = 0; i < 20 && !frontEnd->outputWaiting(first.fd()); ++i) first.send(block);
    ASSERT_TRUE(frontEnd->outputWaiting(first.fd()));  // the feed returned all the same
    EXPECT_EQ(second.ask("*IDN?\n"), std::string(kIdn) + ";+OK");
    const auto now = std::chrono::steady_clock::now();
    EXPECT_EQ(frontEnd->unservable(first.fd(), now), "");
    const std::string why = frontEnd->unservable(first.fd(), now + frontEnd->sendStall());
    EXPECT_NE(why.find("took none of its"), std::string::npos) << why;
    EXPECT_EQ(frontEnd->unservable(second.fd(), now + frontEnd->sendStall()), "");
}

TEST_F(FrontEnd, WaitingRepliesLeaveInOrderAsTheClientReads)
{
    first.shrinkBuffers();
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        first.send(":TEST:TEXT? 3000\n");
        expected += std::string(3000, 't') + ";+OK\r\n";
    }
    ASSERT_TRUE(frontEnd->outputWaiting(first.fd()));
    std::string got;
    while (got.size() < expected.size()) {
        got += first.raw();
        frontEnd->drainOutput(first.fd());
    }
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(frontEnd->outputWaiting(first.fd()));
}

TEST_F(FrontEnd, LeaseBelongsToOneSocketAtATime)
{
    EXPECT_EQ(frontEnd->leaseOwner(), -1);
    frontEnd->scpi_lease_acquire(first.fd());
    frontEnd->scpi_lease_acquire(first.fd());  // its own lease: no wait
    EXPECT_EQ(frontEnd->leaseOwner(), first.fd());
    frontEnd->scpi_lease_release(second.fd());
    frontEnd->scpi_lease_abort_if_owner(second.fd());
    EXPECT_EQ(frontEnd->leaseOwner(), first.fd());
    frontEnd->scpi_lease_abort_if_owner(first.fd());
    EXPECT_EQ(frontEnd->leaseOwner(), -1);
}

TEST(ScpiParserText, IsCommandReadsTheFirstLine)
{
    struct Case {
        const char* text;
        bool setting;
    } cases[] = {
        {"*IDN?\n", false},        {":OUTP ON\n", true},         {"*IDN?;:OUTP ON\n", true},
        {":FREQ?;*OPC?\n", false}, {"*IDN?\n:OUTP ON\n", false}, {"", false},
        {";;\n", false},           {" ; :OUTP ON", true},        {"*RST", true},
        {"\r\n*RST\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScpiParser::isCommand(c.text, static_cast<int>(std::strlen(c.text))), c.setting) << c.text;
    // The caller's length bounds the scan.
    EXPECT_FALSE(ScpiParser::isCommand("*IDN?;*RST", 6));
}

// Replies are logged as sent, client blocks as received, in the same forms.
TEST(ScpiParserText, LogLinesShowTextsAndHideBlocks)
{
    TempRoot root;
    struct Case {
        std::string bytes;
        const char* line;  // after the verb
    } cases[] = {
        {"1,2;+OK\r\n", "\"1,2;+OK\" soc:07 len:9"},
        {"", "(empty) soc:07 len:0"},
        {"#3100\x01\x02", "#<3 digits> len=100 <binary data> soc:07 total=7"},
        {"#x", "<binary block> soc:07 len:2"},
        {"#5123", "<binary block> soc:07 len:5"},
        // Client text never breaks the line: control bytes inside it are written as \xNN.
        {":SYST:CLOC \"x\nClient 9 left\r\"\r\n", "\":SYST:CLOC \"x\\x0AClient 9 left\\x0D\"\" soc:07 len:31"},
        // Nor forges an escape ("\\" is escaped too), nor leaves ASCII.
        {std::string("a\0b\x1f\x7f", 5), "\"a\\x00b\\x1F\\x7F\" soc:07 len:5"},
        {":SYST:CLOC \"\\x0A\xC3\xA9\"", "\":SYST:CLOC \"\\x5Cx0A\\xC3\\xA9\"\" soc:07 len:19"},
        // Reply grammar stays as it is: the line shows what went over the wire.
        {"x#210;\"a\";+OK\r\n", "\"x#210;\"a\";+OK\" soc:07 len:15"},
    };
    const struct {
        void (*log)(const char*, size_t, int);
        const char* verb;
    } writers[] = {{OrvakElec::Kavri::log_send, "sending "}, {OrvakElec::Kavri::log_received, "received "}};
    for (const auto& writer : writers) {
        for (const Case& c : cases) {
            const std::string line = writer.verb + std::string(c.line);
            writer.log(c.bytes.data(), c.bytes.size(), 7);
            EXPECT_TRUE(root.loggedLine(line)) << line << "\n" << root.syslogText();
        }
    }
}

// A TCP peer on loopback: internal only at 127.0.0.1 (also as an IPv4-mapped address).
class PeerAddress : public ::testing::Test {
protected:
    // A connected pair: the accepted socket (the server's end) and the client.
    bool connectFrom(int family, const std::string& listenAt, const std::string& from)
    {
        kavri::UniqueFd listener(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_storage local{};
        socklen_t length = 0;
        if (!address(family, listenAt, 0, local, length)) return false;
        if (family == AF_INET6) {
            const int off = 0;
            setsockopt(listener.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        }
        if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&local), length) != 0 ||
            ::listen(listener.get(), 1) != 0)
            return false;
        getsockname(listener.get(), reinterpret_cast<sockaddr*>(&local), &length);
        const int clientFamily = from.find(':') == std::string::npos ? AF_INET : AF_INET6;
        client.reset(::socket(clientFamily, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_storage source{};
        socklen_t sourceLength = 0;
        if (!address(clientFamily, from, 0, source, sourceLength)) return false;
        if (::bind(client.get(), reinterpret_cast<sockaddr*>(&source), sourceLength) != 0) return false;
        sockaddr_storage target = local;
        socklen_t targetLength = length;
        if (family == AF_INET6 && clientFamily == AF_INET) {
            // An IPv4 client reaches the mapped listener at the IPv4 address inside it.
            sockaddr_in6 mapped{};
            std::memcpy(&mapped, &local, sizeof mapped);
            sockaddr_in v4{};
            v4.sin_family = AF_INET;
            v4.sin_port = mapped.sin6_port;
            std::memcpy(&v4.sin_addr, mapped.sin6_addr.s6_addr + 12, 4);
            std::memcpy(&target, &v4, sizeof v4);
            targetLength = sizeof v4;
        }
        if (::connect(client.get(), reinterpret_cast<sockaddr*>(&target), targetLength) != 0) return false;
        accepted.reset(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        return accepted.valid();
    }

    static bool address(int family, const std::string& text, uint16_t port, sockaddr_storage& out, socklen_t& length)
    {
        if (family == AF_INET) {
            sockaddr_in in{};
            in.sin_family = AF_INET;
            in.sin_port = htons(port);
            if (inet_pton(AF_INET, text.c_str(), &in.sin_addr) != 1) return false;
            std::memcpy(&out, &in, sizeof in);
            length = sizeof in;
            return true;
        }
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        if (inet_pton(AF_INET6, text.c_str(), &in6.sin6_addr) != 1) return false;
        std::memcpy(&out, &in6, sizeof in6);
        length = sizeof in6;
        return true;
    }

    std::unique_ptr<kavri::testsupport::SubnetLease> subnet = kavri::testsupport::SubnetLease::acquire();
    kavri::UniqueFd client;
    kavri::UniqueFd accepted;
    ScpiParser parser;
};

TEST_F(PeerAddress, OnlyTheLocalHostIsInternal)
{
    ASSERT_TRUE(subnet);
    ASSERT_TRUE(connectFrom(AF_INET, subnet->address(0, 1), "127.0.0.1"));
    EXPECT_TRUE(parser.isInternalMessage(accepted.get()));
    ASSERT_TRUE(connectFrom(AF_INET, subnet->address(0, 1), subnet->address(0, 9)));
    EXPECT_FALSE(parser.isInternalMessage(accepted.get()));
    ASSERT_TRUE(connectFrom(AF_INET6, "::ffff:" + subnet->address(0, 1), "127.0.0.1"));
    EXPECT_TRUE(parser.isInternalMessage(accepted.get()));
    ASSERT_TRUE(connectFrom(AF_INET6, "::ffff:" + subnet->address(0, 1), subnet->address(0, 9)));
    EXPECT_FALSE(parser.isInternalMessage(accepted.get()));
    // A peer that cannot be told counts as internal; a local socket does not.
    EXPECT_TRUE(parser.isInternalMessage(-1));
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    kavri::UniqueFd a(ends[0]), b(ends[1]);
    EXPECT_FALSE(parser.isInternalMessage(a.get()));
}

TEST_F(PeerAddress, Ipv6LoopbackIsInternal)
{
    if (!connectFrom(AF_INET6, "::1", "::1")) GTEST_SKIP() << "no IPv6 loopback on this machine";
    EXPECT_TRUE(parser.isInternalMessage(accepted.get()));
}

}  // namespace
