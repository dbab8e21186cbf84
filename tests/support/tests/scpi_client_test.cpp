/*
 * Tests ScpiClient against a loopback server thread that reads one command line and answers with a
 * scripted series of separate writes. Splitting replies across writes checks that the client
 * reassembles definite-length blocks, exact byte counts and line-ended replies wherever the writes
 * are split. Further tests cover time-outs, a peer closing mid-reply, small reads, refusal of
 * non-loopback or unparsable addresses, and the readiness probe. A server's thread must finish
 * before the server is destroyed, because the destructor joins it and the thread blocks in accept
 * and read.
 */
#include "testsupport/scpi_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kavri::testsupport {
namespace {

// A loopback server on an ephemeral port that answers the first line it reads with a script.
class ScriptedServer {
public:
    // Binds to loopback port 0 so the kernel picks a free port, and getsockname reads it back. If
    // any step fails, m_port stays 0, which tests check.
    ScriptedServer()
    {
        m_listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_listener.get(), 4) == 0 &&
            ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    // Joins only if serve started a thread that join() has not already joined, so no thread is
    // joined twice.
    ~ScriptedServer()
    {
        if (m_thread.joinable()) m_thread.join();
    }
    uint16_t port() const { return m_port; }

    // Accepts one client, reads until a line end, then sends each piece as its own write and
    // closes when asked.
    void serve(std::vector<std::string> pieces, bool closeAfter)
    {
        // m_received is written on the server thread, so received() is read only after join().
        m_thread = std::thread([this, pieces = std::move(pieces), closeAfter] {
            // accept blocks until a client connects; if it fails, the thread ends without reading
            // or replying.
            const UniqueFd client(::accept(m_listener.get(), nullptr, nullptr));
            if (!client) return;
            char c = 0;
            while (::read(client.get(), &c, 1) == 1 && c != '\n') m_received += c;
            for (const std::string& piece : pieces)
                (void)::send(client.get(), piece.data(), piece.size(), MSG_NOSIGNAL);
            // When closeAfter is false, the thread holds the connection until the client closes
            // it, so the test must close its client before the server can be joined.
            if (!closeAfter) {
                // Hold the connection until the client closes it.
                while (::read(client.get(), &c, 1) > 0) {}
            }
        });
    }
    void join() { m_thread.join(); }
    const std::string& received() const { return m_received; }

private:
    UniqueFd m_listener;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::string m_received;
};

TEST(ScpiClient, ReadsABlockHoldingLineEndsAcrossSplitWrites)
{
    ScriptedServer server;
    ASSERT_NE(server.port(), 0);
    // Ten bytes holding CR LF pairs and a NUL. The length is passed explicitly because of the NUL,
    // and a reader that stopped at a line end would cut the block short.
    const std::string block = std::string("ab\r\ncd\r\n\0x", 10);
    // The header "#210" (two length digits, then 10 bytes) arrives in three writes. The first
    // reply's CR and LF are split across writes, and the second reply follows in the same write as
    // that LF.
    server.serve({"#", "21", "0ab\r\n", std::string("cd\r\n\0x", 6) + ";+OK\r", "\n2;+OK\r\n"}, true);

    ScpiClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port())) << client.errorText();
    std::string reply;
    ASSERT_TRUE(client.query(":INT:LOG:RETR? 0\n", reply)) << client.errorText();
    // The reply keeps its block bytes unchanged but drops the closing CR LF.
    EXPECT_EQ(reply, "#210" + block + ";+OK");
    // The second reply comes from bytes already buffered by the first read.
    ASSERT_TRUE(client.readReply(reply)) << client.errorText();
    EXPECT_EQ(reply, "2;+OK");
    EXPECT_TRUE(client.waitForClose(std::chrono::seconds(10)));
    server.join();
    EXPECT_EQ(server.received(), ":INT:LOG:RETR? 0");
}

// Binary answers: exact counts across split writes, a reply end among them taken as bytes, and
// what follows left for the next read.
TEST(ScpiClient, ReadsExactByteCountsAcrossSplitWrites)
{
    ScriptedServer server;
    // Four bytes that include CR LF, which readBytes must return as data rather than as a reply
    // end.
    server.serve({std::string("\0\r", 2), std::string("\n\xff", 2), "xyz"}, true);
    ScpiClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port()));
    ASSERT_TRUE(client.send("raw\n"));
    std::string bytes;
    ASSERT_TRUE(client.readBytes(4, bytes)) << client.errorText();
    EXPECT_EQ(bytes, std::string("\0\r\n\xff", 4));
    ASSERT_TRUE(client.readBytes(2, bytes)) << client.errorText();
    EXPECT_EQ(bytes, "xy");
    // Only "z" arrives before the close, so asking for 2 bytes fails with a "closed" error and
    // leaves "z" buffered.
    EXPECT_FALSE(client.readBytes(2, bytes));
    EXPECT_NE(client.errorText().find("closed"), std::string::npos) << client.errorText();
    EXPECT_EQ(client.buffered(), "z");
}

TEST(ScpiClient, TimesOutInsteadOfHangingOnAnUnfinishedReply)
{
    ScriptedServer server;
    // "#15ab" announces 5 block bytes but sends 2, and the server holds the connection open so
    // only the 50 ms time-out can end the query.
    server.serve({"#15ab"}, false);
    ScpiClient client;
    ASSERT_TRUE(client.connect("localhost", server.port()));
    std::string reply;
    EXPECT_FALSE(client.query("*IDN?\n", reply, std::chrono::milliseconds(50)));
    EXPECT_NE(client.errorText().find("timed out"), std::string::npos) << client.errorText();
    // Closing lets the server thread's read see end of file, so the destructor's join can return.
    client.close();
}

TEST(ScpiClient, PeerClosingMidReplyIsAnError)
{
    ScriptedServer server;
    // "+O" has no line end and the server then closes, so the reply can never complete.
    server.serve({"+O"}, true);
    ScpiClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port()));
    std::string reply;
    EXPECT_FALSE(client.query("*OPC?\n", reply));
    EXPECT_NE(client.errorText().find("closed"), std::string::npos) << client.errorText();
    EXPECT_EQ(client.buffered(), "+O");
}

// A slow reader: a small receive buffer, and reads of a few bytes that readReply goes on from.
TEST(ScpiClient, ReadsAFewBytesAtATime)
{
    ScriptedServer server;
    server.serve({"1;+OK\r\n2;+OK\r\n"}, true);
    ScpiClient client;
    // Set before connect so the smaller receive buffer applies to the new socket.
    client.setReceiveBuffer(4096);
    ASSERT_TRUE(client.connect("127.0.0.1", server.port())) << client.errorText();
    ASSERT_TRUE(client.send("*OPC?\n"));
    // readSome(3) stores at most 3 bytes, and readReply then goes on from that partial buffer.
    ASSERT_TRUE(client.readSome(3)) << client.errorText();
    EXPECT_FALSE(client.buffered().empty());
    EXPECT_LE(client.buffered().size(), 3u);
    std::string reply;
    ASSERT_TRUE(client.readReply(reply)) << client.errorText();
    EXPECT_EQ(reply, "1;+OK");
    ASSERT_TRUE(client.readReply(reply)) << client.errorText();
    EXPECT_EQ(reply, "2;+OK");
    server.join();
}

TEST(ScpiClient, RefusesAddressesOutsideLoopback)
{
    ScpiClient client;
    EXPECT_FALSE(client.connect("192.168.7.1", 5025, std::chrono::milliseconds(10)));
    EXPECT_FALSE(client.connect("not-an-address", 5025, std::chrono::milliseconds(10)));
    EXPECT_FALSE(client.connected());
}

TEST(ScpiClient, ReadinessProbeSeesAListeningPort)
{
    ScriptedServer server;
    // The probe's connection waits in the listen backlog. serve then accepts it so the thread can
    // finish and join returns.
    EXPECT_TRUE(acceptsConnections("127.0.0.1", server.port()));
    server.serve({}, true);  // takes the probe's connection
    server.join();
}

}  // namespace
}  // namespace kavri::testsupport
