/*
 * Tests openUnixListener, which binds a stream socket at a filesystem path and reports through its
 * ListenStep argument which stage failed, or None on success. One test shows that a socket file
 * left by an earlier listener is taken over, and that the new listener accepts connections and is
 * non-blocking and close-on-exec. The other checks failures at Bind and Address with their errno,
 * and that a regular file at the path survives.
 */
#include "posix/unix_listener.h"

#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using kavri::ListenStep;
using kavri::testsupport::readWholeFile;
using kavri::testsupport::TempRoot;

bool connects(const std::string& path)
{
    const kavri::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un peer{};
    peer.sun_family = AF_UNIX;
    std::strncpy(peer.sun_path, path.c_str(), sizeof peer.sun_path - 1);
    // Succeeds only while something listens at the path; sun_path keeps a zero last byte from the
    // braces, so a long path is cut, not left unterminated.
    return fd && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
}

TEST(UnixListener, AcceptsAtItsPathAndTakesOverASocketLeftThere)
{
    TempRoot root(false);
    const std::string path = root.path() + "/usb-host.sock";
    // Starting at a value other than None shows that a successful call resets the step.
    ListenStep step = ListenStep::Socket;
    {
        const kavri::UniqueFd earlier = kavri::openUnixListener(path, 1, step);
        ASSERT_TRUE(earlier) << std::strerror(errno);
    }
    const kavri::UniqueFd listener = kavri::openUnixListener(path, 1, step);
    ASSERT_TRUE(listener) << std::strerror(errno);
    EXPECT_EQ(step, ListenStep::None);
    EXPECT_TRUE(connects(path));
    EXPECT_TRUE(::fcntl(listener.get(), F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(::fcntl(listener.get(), F_GETFD) & FD_CLOEXEC);
}

TEST(UnixListener, ReportsTheStepThatFailedAndLeavesOtherFilesAlone)
{
    TempRoot root(false);
    ASSERT_TRUE(root.writeFile("taken", "a file"));
    ListenStep step = ListenStep::None;
    EXPECT_FALSE(kavri::openUnixListener(root.path() + "/taken", 1, step));
    EXPECT_EQ(step, ListenStep::Bind);
    EXPECT_EQ(errno, EADDRINUSE);
    EXPECT_EQ(readWholeFile(root.path() + "/taken"), "a file");

    EXPECT_FALSE(
        kavri::openUnixListener(root.path() + "/" + std::string(sizeof(sockaddr_un{}.sun_path), 'x'), 1, step));
    EXPECT_EQ(step, ListenStep::Address);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_FALSE(kavri::openUnixListener(root.path() + "/missing/usb-host.sock", 1, step));
    EXPECT_EQ(step, ListenStep::Bind);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
