// A client's output queue over a stream socket pair whose buffers are kept small, so the
// socket takes only part of what is put and the rest has to wait.
#include "output_queue/output_queue.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace kavri {
namespace {

class OutputQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds), 0);
        const int small = 4096;
        ASSERT_EQ(setsockopt(m_fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
        ASSERT_EQ(setsockopt(m_fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    }
    void TearDown() override
    {
        for (int fd : m_fds)
            if (fd >= 0) ::close(fd);
    }
    void closePeer()
    {
        ::close(m_fds[1]);
        m_fds[1] = -1;
    }

    // Reads what has arrived at the peer (waiting at most `ms` for the first byte).
    std::string receive(int ms)
    {
        std::string got;
        pollfd watch{m_fds[1], POLLIN, 0};
        if (::poll(&watch, 1, ms) != 1) return got;
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(m_fds[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            got.append(buffer, static_cast<size_t>(n));
        return got;
    }

    int m_fds[2] = {-1, -1};
};

std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

TEST_F(OutputQueueTest, WaitingBytesLeaveInOrderAsThePeerReads)
{
    OutputQueue output(m_fds[0]);
    const std::string reply = pattern(1 << 20);
    for (size_t at = 0; at < reply.size(); at += 2048) output.put(reply.data() + at, 2048);
    ASSERT_GT(output.waiting(), 0u);
    EXPECT_GE(output.heldBytes(), output.waiting());
    std::string received;
    while (received.size() < reply.size()) {
        const std::string got = receive(10000);
        ASSERT_FALSE(got.empty()) << "after " << received.size() << " bytes";
        received += got;
        output.drain();
    }
    EXPECT_TRUE(received == reply);
    EXPECT_EQ(output.waiting(), 0u);
    EXPECT_EQ(output.heldBytes(), 0u);
    EXPECT_FALSE(output.lost());
    // With nothing waiting, the next bytes go straight to the socket.
    output.put("+OK\r\n", 5);
    EXPECT_EQ(output.waiting(), 0u);
    EXPECT_EQ(receive(10000), "+OK\r\n");
}

TEST_F(OutputQueueTest, MoreThanTheBoundWaitingLosesTheClient)
{
    OutputQueue output(m_fds[0], 64 * 1024);
    const std::string piece = pattern(2048);
    for (int i = 0; i < 512 && !output.lost(); ++i) output.put(piece.data(), piece.size());
    EXPECT_TRUE(output.lost());
    EXPECT_EQ(output.waiting(), 0u);
    EXPECT_EQ(output.heldBytes(), 0u);
}

TEST_F(OutputQueueTest, FailedSendLosesTheClientAndDropsLaterBytes)
{
    OutputQueue output(m_fds[0]);
    closePeer();
    output.put("1;+OK\r\n", 7);
    EXPECT_TRUE(output.lost());
    output.put("2;+OK\r\n", 7);
    EXPECT_EQ(output.waiting(), 0u);
}

// The stall clock starts when bytes begin to wait and moves on whenever the socket takes some.
TEST_F(OutputQueueTest, ProgressIsNotedWhenBytesWaitAndWhenTheyLeave)
{
    OutputQueue output(m_fds[0]);
    const std::string reply = pattern(256 * 1024);
    const auto before = OutputQueue::Clock::now();
    output.put(reply.data(), reply.size());
    ASSERT_GT(output.waiting(), 0u);
    const auto waitingSince = output.lastProgress();
    EXPECT_GE(waitingSince, before);
    output.drain();  // the peer read nothing: no progress
    EXPECT_EQ(output.lastProgress(), waitingSince);
    ASSERT_FALSE(receive(10000).empty());
    output.drain();
    EXPECT_GT(output.lastProgress(), waitingSince);
}

}  // namespace
}  // namespace kavri
