/*
 * Tests sendAll over a connected Unix stream socket pair. It must deliver more than the socket
 * buffer holds, in order, with the sender blocking or non-blocking. A closed peer must fail the
 * send with EPIPE and no SIGPIPE, and a peer that reads nothing must fail it with ETIMEDOUT once
 * the time limit passes.
 */
#include "posix/full_io.h"
#include "posix/socket_io.h"
#include "posix/unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <thread>

namespace {

using kavri::UniqueFd;

bool connectedPair(UniqueFd& a, UniqueFd& b)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    a.reset(fds[0]);
    b.reset(fds[1]);
    return true;
}

std::string pattern(size_t size)
{
    std::string text(size, '\0');
    // A repeating 29-letter cycle, so misordered bytes change the comparison.
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 29);
    return text;
}

TEST(SendAll, DeliversMoreThanTheBufferHoldsInOrder)
{
    for (const bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        UniqueFd sender, receiver;
        ASSERT_TRUE(connectedPair(sender, receiver));
        if (nonBlocking) {
            // A non-blocking sender gets would-block results whenever the buffer is full, and
            // sendAll must still deliver everything.
            ASSERT_EQ(::fcntl(sender.get(), F_SETFL, O_NONBLOCK), 0);
        }
        const std::string sent = pattern(4 << 20);
        std::string received(sent.size(), '\0');
        std::thread reader([&] {
            // Small reads keep the sender's buffer full most of the time.
            size_t at = 0;
            while (at < received.size()) {
                const ssize_t n =
                    kavri::readFully(receiver.get(), &received[at], std::min<size_t>(1000, received.size() - at));
                // Stops on error or end of data, so the join cannot wait forever.
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
        });
        EXPECT_TRUE(kavri::sendAll(sender.get(), sent.data(), sent.size()));
        reader.join();
        EXPECT_TRUE(received == sent);
    }
}

TEST(SendAll, APeerThatLeftFailsTheSendWithoutASignal)
{
    UniqueFd sender, receiver;
    ASSERT_TRUE(connectedPair(sender, receiver));
    receiver.reset();
    const std::string data = pattern(1000);
    errno = 0;
    EXPECT_FALSE(kavri::sendAll(sender.get(), data.data(), data.size()));
    EXPECT_EQ(errno, EPIPE);  // and the test is still running: no SIGPIPE
}

TEST(SendAll, APeerThatTakesNothingFailsTheSendAfterTheLimit)
{
    UniqueFd sender, receiver;
    ASSERT_TRUE(connectedPair(sender, receiver));
    ASSERT_EQ(::fcntl(sender.get(), F_SETFL, O_NONBLOCK), 0);
    const std::string data = pattern(8 << 20);  // more than any socket buffer holds
    errno = 0;
    // 8 MiB to a receiver that never reads, with a 20 ms limit, so the buffer fills and the time
    // runs out.
    EXPECT_FALSE(kavri::sendAll(sender.get(), data.data(), data.size(), std::chrono::milliseconds(20)));
    EXPECT_EQ(errno, ETIMEDOUT);
}

}  // namespace
