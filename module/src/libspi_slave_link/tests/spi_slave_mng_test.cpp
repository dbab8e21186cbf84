// The SPI-slave link between a scripted SPI master and a real module_scpi_server (the test
// board-support library) on a private loopback address: every frame the master sees is checked
// byte for byte.
#include "spi_slave_link/spi_slave_mng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "fixture_server.h"
#include "master_text.h"
#include "regaccess.h"
#include "scripted_slave.h"

namespace {

using kavri::testsupport::ExitStatus;
using module_server_test::blockBytes;
using module_server_test::FixtureServer;
using spi_slave_test::chunkHeader;
using spi_slave_test::crc32;
using spi_slave_test::Frame;
using spi_slave_test::protect;
using spi_slave_test::SpiMaster;
using namespace std::chrono_literals;

// Frames of the master.
Frame writeHeader(uint32_t length)
{
    return Frame{0x00,           0xAA, 0xAA, 0xAA, uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8),
                 uint8_t(length)};
}
const Frame kReadStatus{0x03, 0xAA, 0xAA, 0xAA};
const Frame kReadData{0x02};

// Frames of the module.
Frame replyReady(uint16_t length)
{
    return Frame{0x03, 0xAA, 0xAA, 0xAA, uint8_t(length != 0), 0xDC, uint8_t(length >> 8), uint8_t(length)};
}
const Frame kNoMoreData{0x03, 0xAA, 0xAA, 0xAA, 0x00, 0xDC};
const Frame kNotReady{0x03, 0xAA};
const Frame kReadAfterEnd{0x02, 0xAA};
const Frame kAbort{0x00, 0xDD};

std::string text(const uint8_t* bytes, size_t count)
{
    return std::string(reinterpret_cast<const char*>(bytes), count);
}

std::string withZero(const char* message)
{
    return std::string(message, std::char_traits<char>::length(message) + 1);
}

// What the master read for one message.
struct Reply {
    uint16_t length = 0;  // R of the reply-ready frame
    std::string bytes;
    std::string failure;  // what went wrong on the way, empty when nothing did
};

class SpiSlaveLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start()) << m_server.errorText();
        spi_slave_test::registerScriptBackend();
        ASSERT_TRUE(m_config.writeFile("dal_config.txt", "Slave backend=script\n"));
        ASSERT_EQ(DAL_ConfigureSystem(m_config.file("dal_config.txt").c_str()), 0);
    }

    SpiSlaveSettings settings() const
    {
        SpiSlaveSettings s;
        s.serverAddress = m_server.address();
        s.serverPort = m_server.port();
        s.connectAttempts = 2;
        s.connectRetryDelay = 1ms;
        s.reconnectBackoff = 0ms;
        return s;
    }

    void startLink(const SpiSlaveSettings& s)
    {
        m_link.reset();  // one link at a time on the bus
        m_link = std::make_unique<SpiSlaveMng>(s);
        ASSERT_EQ(m_link->initManager(), 0);
    }
    void startLink() { startLink(settings()); }

    // The write header and the payload frames of the bytes; bytes 13-14 of each frame and the
    // unused end of the last carry filler the link must ignore.
    void write(const std::string& bytes, uint32_t length)
    {
        ASSERT_TRUE(m_master.transfer(writeHeader(length)));
        for (size_t at = 0; at < bytes.size(); at += 13) {
            Frame frame;
            frame.fill('~');
            std::copy_n(bytes.begin() + at, std::min<size_t>(13, bytes.size() - at), frame.begin());
            ASSERT_TRUE(m_master.transfer(frame));
        }
    }
    void write(const std::string& bytes) { write(bytes, static_cast<uint32_t>(bytes.size())); }

    // Read status until the reply is ready, its read-data frames, then the no-more-data frame.
    Reply read()
    {
        Reply reply;
        // The bound only catches a link that never answers.
        const auto end = std::chrono::steady_clock::now() + 30s;
        std::optional<Frame> status;
        do {
            status = m_master.ask(kReadStatus);
        } while (status == kNotReady && std::chrono::steady_clock::now() < end);
        if (!status || (*status)[5] != 0xDC) {
            reply.failure = "no reply-ready frame";
            return reply;
        }
        reply.length = static_cast<uint16_t>((*status)[6] << 8 | (*status)[7]);
        if (*status != replyReady(reply.length)) reply.failure = "malformed reply-ready frame";
        const size_t frames = (reply.length + 11) / 12;
        for (size_t i = 0; i < frames; ++i) {
            const std::optional<Frame> data = m_master.ask(kReadData);
            if (!data || (*data)[0] != 0x02 || (*data)[1] != 0xCD) {
                reply.failure = "read-data frame " + std::to_string(i) + " missing";
                return reply;
            }
            const size_t count = std::min<size_t>(12, reply.length - 12 * i);
            if (std::any_of(data->begin() + 2 + count, data->end(), [](uint8_t b) { return b != 0; }))
                reply.failure = "bytes after the reply in frame " + std::to_string(i);
            reply.bytes += text(data->data() + 2, count);
        }
        if (m_master.ask(kReadStatus) != kNoMoreData) reply.failure = "no no-more-data frame after the reply";
        return reply;
    }

    std::string exchange(const std::string& message)
    {
        write(message);
        const Reply reply = read();
        return reply.failure.empty() ? reply.bytes : "<" + reply.failure + ">";
    }

    FixtureServer m_server;
    kavri::testsupport::TempRoot m_config{false};
    SpiMaster m_master;
    std::unique_ptr<SpiSlaveMng> m_link;  // last: stopped before the rest goes
};

TEST_F(SpiSlaveLink, ShortCommandsAndTheirReplies)
{
    startLink();
    write(":TEST:VAL 5\n");
    const Reply set = read();
    EXPECT_EQ(set.failure, "");
    EXPECT_EQ(set.length, 5);
    EXPECT_EQ(set.bytes, "+OK\r\n");
    // Reading on after the end.
    EXPECT_EQ(m_master.ask(kReadData), kReadAfterEnd);
    EXPECT_EQ(m_master.ask(kReadStatus), kNoMoreData);

    // 20 bytes: the second payload frame adds its first 7 bytes only.
    EXPECT_EQ(exchange(":TEST:VAL 12.345678\n"), "+OK\r\n");
    write(":TEST:VAL?\n");
    const Reply query = read();
    EXPECT_EQ(query.length, 15);
    EXPECT_EQ(query.bytes, "12.345678;+OK\r\n");

    // A reply of several frames, and errors of the server passed on as they are.
    std::string letters;
    for (int i = 0; i < 100; ++i) letters += char('a' + i % 26);
    EXPECT_EQ(exchange(":TEST:TEXT? 100\n"), letters + ";+OK\r\n");
    EXPECT_EQ(exchange(":NOPE?\n"), "-ERR -113, \"Undefined header\"\r\n");
    // An unquoted result with an apostrophe still ends at its line end.
    EXPECT_EQ(exchange(":TEST:ECHO? \"it's\"\n"), "it's;+OK\r\n");
}

TEST_F(SpiSlaveLink, BlockRepliesUpToTheReplyRecord)
{
    startLink();
    // The block holds "\r\n" itself: the reply ends only after it.
    const std::string within = "#41000" + blockBytes(1000) + ";+OK\r\n";
    ASSERT_EQ(within.size(), 1012u);
    EXPECT_EQ(exchange(":TEST:BLOC? 1000\n"), within);
    const std::string full = "#41012" + blockBytes(1012) + ";+OK\r\n";
    ASSERT_EQ(full.size(), 1024u);
    EXPECT_EQ(exchange(":TEST:BLOC? 1012\n"), full);

    write(":TEST:BLOC? 1013\n");
    const Reply beyond = read();
    EXPECT_EQ(beyond.length, 38);
    EXPECT_EQ(beyond.bytes, withZero("-ERR: Failed recieving SCPI command\r\n"));
    // The rest of the long reply was read away: the next reply is the next message's.
    EXPECT_EQ(exchange(":TEST:PAIR?\n"), "1,2;+OK\r\n");
    EXPECT_EQ(exchange(":TEST:BLOC? 50000\n"), withZero("-ERR: Failed recieving SCPI command\r\n"));
    EXPECT_EQ(exchange(":TEST:PAIR?\n"), "1,2;+OK\r\n");
}

// A block parameter of n bytes and what the server answers for it (its length and byte sum).
struct SizedMessage {
    std::string message;
    std::string reply;
};
SizedMessage sizedMessage(size_t n)
{
    std::string data(n, '\0');
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<char>('A' + i % 23);
    const uint32_t sum = std::accumulate(data.begin(), data.end(), 0u,
                                         [](uint32_t s, char c) { return s + static_cast<unsigned char>(c); });
    const std::string digits = std::to_string(n);
    return {":TEST:SIZE? #" + std::to_string(digits.size()) + digits + data + "\n",
            std::to_string(n) + "," + std::to_string(sum) + ";+OK\r\n"};
}

TEST_F(SpiSlaveLink, LongAndProtectedMessages)
{
    startLink();
    for (size_t n : {1990u, 2500u, 9000u}) {
        const SizedMessage m = sizedMessage(n);
        EXPECT_EQ(exchange(m.message), m.reply) << "plain message of " << m.message.size() << " bytes";
        EXPECT_EQ(exchange(protect(m.message)), m.reply) << "protected message of " << m.message.size() << " bytes";
    }
    // Chunks of other sizes, the last one short.
    const SizedMessage m = sizedMessage(700);
    EXPECT_EQ(exchange(protect(m.message, 13)), m.reply);
    EXPECT_EQ(exchange(protect(m.message, 130)), m.reply);
    // Protected and plain pieces in one message.
    const std::string head = ":TEST:ECHO? \"0123456789ABCDEFGHIJKLM";  // 36 bytes
    EXPECT_EQ(exchange(protect(head.substr(0, 26), 26) + head.substr(26) + "\"\n"), "0123456789ABCDEFGHIJKLM;+OK\r\n");
}

TEST_F(SpiSlaveLink, FailedChunksAreAnsweredAndTheServerDropsTheHalfMessage)
{
    startLink();
    const std::string crcFailure = withZero("-ERR: block CRC failure\r\n");
    ASSERT_EQ(crcFailure.size(), 26u);
    const std::string message = sizedMessage(2600).message;
    std::string badCrc = protect(message);
    badCrc[6] ^= 0x01;
    std::string badLateCrc = protect(message);
    badLateCrc[7 * (13 + 299) + 6] ^= 0x01;  // the eighth chunk: the server holds part of the message
    std::string corrupted = protect(message);
    corrupted[13 + 100] ^= 0x20;
    const struct {
        const char* name;
        std::string pieces;
    } cases[] = {
        {"CRC of the first chunk", badCrc},
        {"CRC of a chunk after a part was sent", badLateCrc},
        {"data of a chunk", corrupted},
        {"chunk length 0", chunkHeader(0, 0) + ":TEST:PAIR?\n"},
        {"chunk length 300", chunkHeader(crc32(std::string(300, 'x')), 300) + std::string(300, 'x')},
        {"chunk length 65535", chunkHeader(0, 65535) + std::string(200, 'x')},
        {"data beyond the chunk length", chunkHeader(crc32("*OPC?"), 5) + "*OPC?\n:TEST:PA" + "IR?\n"},
        {"message ending inside a chunk", chunkHeader(crc32(":TEST:PAIR?\n"), 12) + ":TEST:PAIR"},
        {"message ending at a chunk header", ":TEST:PAIR?\n\n" + chunkHeader(0, 13)},
    };
    for (const auto& c : cases) {
        write(c.pieces);
        const Reply reply = read();
        EXPECT_EQ(reply.failure, "") << c.name;
        EXPECT_EQ(reply.length, 26) << c.name;
        EXPECT_EQ(reply.bytes, crcFailure) << c.name;
        // Whatever the server held of the failed message is gone: this one is answered alone.
        EXPECT_EQ(exchange(":TEST:PAIR?\n"), "1,2;+OK\r\n") << c.name;
    }
    EXPECT_TRUE(m_server.waitForOutput("Parser position reset"));
}

TEST_F(SpiSlaveLink, TheMastersMistakes)
{
    startLink();
    // A write header of length 0 and a read data before any status change nothing: the next
    // frame the module sends answers the status after them.
    ASSERT_TRUE(m_master.transfer(writeHeader(0)));
    ASSERT_TRUE(m_master.transfer(kReadData));
    EXPECT_EQ(m_master.ask(kReadStatus), kNotReady);  // the link has not seen a message yet
    EXPECT_EQ(m_master.moduleFrames(), std::vector<Frame>{kNotReady});
    EXPECT_EQ(exchange(":TEST:PAIR?\n"), "1,2;+OK\r\n");
    // An illegal frame outside error recovery is only logged.
    const size_t sent = m_master.moduleFrames().size();
    ASSERT_TRUE(m_master.transfer(Frame{0x55, 0x01}));
    EXPECT_EQ(m_master.ask(kReadStatus), kNoMoreData);
    EXPECT_EQ(m_master.moduleFrames().size(), sent + 1);

    // A status while the payload is incomplete: not ready, then the prepared text.
    ASSERT_TRUE(m_master.transfer(writeHeader(20)));
    ASSERT_TRUE(m_master.transfer(Frame{':', 'T', 'E', 'S', 'T', ':', 'V', 'A', 'L', ' ', '1', '.', '2'}));
    EXPECT_EQ(m_master.ask(kReadStatus), kNotReady);
    const Reply notReceived = read();
    EXPECT_EQ(notReceived.failure, "");
    EXPECT_EQ(notReceived.length, 29);
    EXPECT_EQ(notReceived.bytes, withZero("-ERR: Command not received\r\n"));
    // In error recovery an illegal frame is answered with the abort frame.
    ASSERT_TRUE(m_master.transfer(writeHeader(26)));
    ASSERT_TRUE(m_master.transfer(Frame{':', 'T', 'E', 'S'}));
    EXPECT_EQ(m_master.ask(kReadStatus), kNotReady);
    EXPECT_EQ(m_master.ask(Frame{0x55, 0x01}), kAbort);
    EXPECT_EQ(read().bytes, withZero("-ERR: Command not received\r\n"));
    // The unfinished messages never reached the parser.
    EXPECT_EQ(exchange(":TEST:VAL?\n"), "0;+OK\r\n");

    // A read data during the payload is answered at once and the write goes on.
    ASSERT_TRUE(m_master.transfer(writeHeader(20)));
    ASSERT_TRUE(m_master.transfer(Frame{':', 'T', 'E', 'S', 'T', ':', 'V', 'A', 'L', ' ', '1', '.', '2'}));
    EXPECT_EQ(m_master.ask(Frame{0x02, 0xAA, 0xAA, 0xAA}), kReadAfterEnd);
    ASSERT_TRUE(m_master.transfer(Frame{'5', '0', '0', '0', '0', '0', '\n'}));
    EXPECT_EQ(read().bytes, "+OK\r\n");
    EXPECT_EQ(exchange(":TEST:VAL?\n"), "1.25;+OK\r\n");

    // A message the server never completes is given up when the master starts the next one.
    write(":TEST:VAL? \"open");
    EXPECT_EQ(m_master.ask(kReadStatus), kNotReady);
    EXPECT_EQ(exchange(":TEST:PAIR?\n"), "1,2;+OK\r\n");
}

TEST_F(SpiSlaveLink, TheServerGoesAwayAndComesBack)
{
    startLink();
    EXPECT_EQ(exchange(":TEST:VAL 3\n"), "+OK\r\n");
    ASSERT_TRUE(m_server.restart()) << m_server.errorText();
    EXPECT_EQ(exchange(":TEST:PAIR?\n"), "1,2;+OK\r\n");

    const ExitStatus stopped = m_server.stop();
    ASSERT_TRUE(stopped.exited) << stopped.describe();
    const std::string failedSending = withZero("-ERR: Failed sending SCPI command\r\n");
    write(":TEST:PAIR?\n");
    const Reply down = read();
    EXPECT_EQ(down.length, 36);
    EXPECT_EQ(down.bytes, failedSending);
    EXPECT_EQ(exchange(":TEST:PAIR?\n"), failedSending);
    ASSERT_TRUE(m_server.start()) << m_server.errorText();
    EXPECT_EQ(exchange(":TEST:PAIR?\n"), "1,2;+OK\r\n");
}

TEST_F(SpiSlaveLink, StartsWithoutTheServerAndOnlyTowardsLoopback)
{
    const ExitStatus stopped = m_server.stop();
    ASSERT_TRUE(stopped.exited) << stopped.describe();
    startLink();
    EXPECT_EQ(exchange(":TEST:PAIR?\n"), withZero("-ERR: Failed sending SCPI command\r\n"));
    ASSERT_TRUE(m_server.start()) << m_server.errorText();
    EXPECT_EQ(exchange(":TEST:PAIR?\n"), "1,2;+OK\r\n");

    // This build contacts nothing outside 127.0.0.0/8, whatever the setting says.
    SpiSlaveSettings outside = settings();
    outside.serverAddress = "10.0.0.1";
    startLink(outside);
    EXPECT_EQ(exchange(":TEST:PAIR?\n"), withZero("-ERR: Failed sending SCPI command\r\n"));
}

TEST_F(SpiSlaveLink, StopsWhileItsThreadsWait)
{
    // Idle: every thread waits on its queue or its device.
    startLink();
    m_link.reset();
    // In the middle of a write, and while the reply to a message is awaited.
    startLink();
    ASSERT_TRUE(m_master.transfer(writeHeader(40)));
    ASSERT_TRUE(m_master.transfer(Frame{':', 'T', 'E', 'S', 'T'}));
    m_link.reset();
    startLink();
    write(":TEST:VAL? \"open");
    EXPECT_EQ(m_master.ask(kReadStatus), kNotReady);
    m_link.reset();
    // Between connection attempts of the product's length, and with frames still queued.
    m_server.stop();
    SpiSlaveSettings slow = settings();
    slow.connectAttempts = 5;
    slow.connectRetryDelay = 4000ms;
    startLink(slow);
    write(":TEST:PAIR?\n");
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(m_master.transfer(kReadStatus));
    m_link.reset();
}

TEST(SpiSlaveLinkDevice, NoSlaveDeviceStartsNothing)
{
    kavri::testsupport::TempRoot config(false);
    ASSERT_TRUE(config.writeFile("dal_config.txt", "Master backend=script\n"));
    ASSERT_EQ(DAL_ConfigureSystem(config.file("dal_config.txt").c_str()), 0);
    SpiSlaveMng link;
    EXPECT_EQ(link.initManager(), -1);
}

}  // namespace
