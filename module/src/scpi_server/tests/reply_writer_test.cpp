// The pieces a reply leaves in: over a packet socket pair every send is one record, so the
// 2048-byte streaming and the closing text can be seen piece by piece. (TCP_CORK does not
// apply to such a socket; the writer logs that on standard error and goes on.)
#include "reply_writer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace module_server {
namespace {

class ReplyPieces : public ::testing::Test {
protected:
    void SetUp() override
    {
        connectPair();
        m_writer.setAddingOk(true);
    }
    void connectPair()
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, m_fds), 0);
        m_output = std::make_unique<OutputQueue>(m_fds[0]);
        m_writer.setOutput(m_output.get());
    }
    void TearDown() override
    {
        for (int fd : m_fds)
            if (fd >= 0) ::close(fd);
    }

    // Writes a block result as the parser does: header after the remaining count is set.
    void writeBlock(size_t length)
    {
        const std::string digits = std::to_string(length);
        const std::string header = "#" + std::to_string(digits.size()) + digits;
        m_context.arbitrary_remaining = length;
        m_writer.write(&m_context, header.data(), header.size());
        m_writer.write(&m_context, std::string(length, 'b').data(), length);
        m_context.arbitrary_remaining = 0;
    }

    std::vector<size_t> pieceSizes()
    {
        std::vector<size_t> sizes;
        char buffer[8192];
        ssize_t n;
        while ((n = ::recv(m_fds[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            sizes.push_back(static_cast<size_t>(n));
            m_last.assign(buffer, static_cast<size_t>(n));
        }
        return sizes;
    }

    int m_fds[2] = {-1, -1};
    scpi_t m_context{};
    std::unique_ptr<OutputQueue> m_output;
    ReplyWriter m_writer;
    std::string m_last;  // the last piece received
};

TEST_F(ReplyPieces, BlockStreamsIn2048BytePieces)
{
    writeBlock(5000);  // 5006 bytes with the header
    m_writer.flush();
    EXPECT_EQ(pieceSizes(), (std::vector<size_t>{2048, 2048, 910 + 6}));
    EXPECT_EQ(m_last.substr(m_last.size() - 6), ";+OK\r\n");
}

TEST_F(ReplyPieces, BlockEndingAtAPieceBoundaryClosesWithOkAlone)
{
    writeBlock(4090);
    m_writer.flush();
    EXPECT_EQ(pieceSizes(), (std::vector<size_t>{2048, 2048, 5}));
    EXPECT_EQ(m_last, "+OK\r\n");
}

TEST_F(ReplyPieces, ClosingTextThatDoesNotFitFollowsInTheNextPiece)
{
    writeBlock(4088);  // the last piece holds 2046 bytes
    m_writer.flush();
    EXPECT_EQ(pieceSizes(), (std::vector<size_t>{2048, 2048, 4}));
    EXPECT_EQ(m_last, "OK\r\n");
}

TEST_F(ReplyPieces, LongTextStreamsAndKeepsItsSeparator)
{
    const std::string text(5000, 't');
    m_writer.write(&m_context, "1", 1);
    m_writer.write(&m_context, text.data(), text.size());
    m_writer.flush();
    EXPECT_EQ(pieceSizes(), (std::vector<size_t>{2048, 2048, 5002 - 4096 + 6}));
    EXPECT_EQ(m_last.substr(m_last.size() - 6), ";+OK\r\n");
}

TEST_F(ReplyPieces, ErrorsSuppressOkAndNothingGoesOutWithoutAClient)
{
    m_writer.writeError(SCPI_ERROR_UNDEFINED_HEADER);
    m_writer.flush();
    EXPECT_EQ(pieceSizes(), (std::vector<size_t>{31}));
    EXPECT_EQ(m_last, "-ERR -113, \"Undefined header\"\r\n");

    m_writer.setOutput(nullptr);  // start-up: no client yet
    writeBlock(3000);
    m_writer.clear();
    m_writer.setOutput(m_output.get());
    m_writer.flush();
    EXPECT_EQ(pieceSizes(), (std::vector<size_t>{5}));
    EXPECT_EQ(m_last, "+OK\r\n");
}

// The cork is set only around a reply of several pieces; a reply whole in one piece leaves in
// one send without it. (Over this socket pair each cork attempt shows as a failure line.)
TEST_F(ReplyPieces, OnlyRepliesOfSeveralPiecesAreCorked)
{
    ::testing::internal::CaptureStderr();
    m_writer.write(&m_context, "5", 1);
    m_writer.flush();
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(pieceSizes(), (std::vector<size_t>{7}));
    EXPECT_EQ(errors.find("TCP_CORK"), std::string::npos) << errors;

    ::testing::internal::CaptureStderr();
    writeBlock(3000);
    m_writer.flush();
    errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(pieceSizes().size(), 2u);
    EXPECT_NE(errors.find("setsockopt(TCP_CORK=1) failed"), std::string::npos) << errors;
    EXPECT_NE(errors.find("setsockopt(TCP_CORK=0) failed"), std::string::npos) << errors;
}

TEST_F(ReplyPieces, FailedSendLosesTheClientsOutputOnly)
{
    ::close(m_fds[1]);
    m_fds[1] = -1;
    writeBlock(5000);  // the peer is gone
    m_writer.flush();
    EXPECT_TRUE(m_output->lost());

    // The next reply goes to its own client again.
    ::close(m_fds[0]);
    connectPair();
    m_writer.write(&m_context, "5", 1);
    m_writer.flush();
    EXPECT_EQ(pieceSizes(), (std::vector<size_t>{7}));
    EXPECT_EQ(m_last, "5;+OK\r\n");
    EXPECT_FALSE(m_output->lost());
}

}  // namespace
}  // namespace module_server
