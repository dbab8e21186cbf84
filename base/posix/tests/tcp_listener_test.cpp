/*
 * Tests openTcpListener, which returns the listening socket as a UniqueFd and sets a ListenStep to
 * the step that failed, or None on success. Port 0 lets the system pick a free port, which portOf
 * reads back. A plain connect then shows the listener is reachable.
 */
#include "posix/tcp_listener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace {

uint16_t portOf(int fd)
{
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // Returns 0 on failure, which the test rejects as a port.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return 0;
    return ntohs(bound.sin_port);
}

bool connects(const char* address, uint16_t port)
{
    const kavri::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    inet_pton(AF_INET, address, &peer.sin_addr);
    // False too when the socket itself could not be made.
    return fd && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
}

TEST(TcpListener, AcceptsAtItsAddressWithoutBlockingOrBeingInherited)
{
    // Starting at Socket means seeing None proves the call set the step.
    kavri::ListenStep step = kavri::ListenStep::Socket;
    const kavri::UniqueFd listener = kavri::openTcpListener("127.0.0.1", 0, 1, step);
    ASSERT_TRUE(listener) << std::strerror(errno);
    EXPECT_EQ(step, kavri::ListenStep::None);
    const uint16_t port = portOf(listener.get());
    ASSERT_NE(port, 0);
    EXPECT_TRUE(connects("127.0.0.1", port));
    // The listener must be non-blocking and close-on-exec.
    EXPECT_TRUE(::fcntl(listener.get(), F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(::fcntl(listener.get(), F_GETFD) & FD_CLOEXEC);
}

TEST(TcpListener, ReportsTheStepThatFailed)
{
    kavri::ListenStep step = kavri::ListenStep::None;
    const kavri::UniqueFd first = kavri::openTcpListener("127.0.0.1", 0, 1, step);
    ASSERT_TRUE(first);
    // Binding a port that is already taken fails at Bind with EADDRINUSE.
    EXPECT_FALSE(kavri::openTcpListener("127.0.0.1", portOf(first.get()), 1, step));
    EXPECT_EQ(step, kavri::ListenStep::Bind);
    EXPECT_EQ(errno, EADDRINUSE);

    // A host name is not a numeric address, so the Address step fails with EINVAL.
    EXPECT_FALSE(kavri::openTcpListener("module-one", 0, 1, step));
    EXPECT_EQ(step, kavri::ListenStep::Address);
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace
