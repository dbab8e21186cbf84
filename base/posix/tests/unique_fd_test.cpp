/*
 * Tests the descriptor owner by probing the kernel's table rather than trusting the object. Moving
 * ownership empties the source, and the descriptor stays open until the final holder is destroyed.
 * release hands the number back without closing it. makePipe sets close-on-exec unless given 0.
 * openRegular opens only regular files, following links unless O_NOFOLLOW is given, and reports a
 * distinct errno for each refused kind.
 */
#include "posix/unique_fd.h"

#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

using kavri::UniqueFd;
using kavri::testsupport::TempRoot;

// F_GETFD fails with -1 on a number that is not open, so this answers for the process itself,
// independent of any owner's state.
bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesOnceWhenTheLastOwnerGoes)
{
    UniqueFd readEnd, writeEnd;
    ASSERT_TRUE(kavri::makePipe(readEnd, writeEnd));
    // The raw number is kept so it can still be probed after every owner of it has moved on or
    // been destroyed.
    const int number = readEnd.get();
    {
        UniqueFd moved(std::move(readEnd));
        EXPECT_FALSE(readEnd.valid());
        EXPECT_EQ(moved.get(), number);
        UniqueFd assigned;
        assigned = std::move(moved);
        EXPECT_FALSE(moved);
        EXPECT_TRUE(isOpen(number));
    }
    // Leaving the scope destroys both moved and assigned, and only assigned still held the number,
    // so it must be closed by now.
    EXPECT_FALSE(isOpen(number));

    // release gives up ownership without closing, so the number must be adopted again, as again
    // does, or it would leak.
    const int kept = writeEnd.release();
    EXPECT_FALSE(writeEnd.valid());
    EXPECT_TRUE(isOpen(kept));
    UniqueFd again(kept);
    EXPECT_TRUE(again.close());
    EXPECT_FALSE(isOpen(kept));
    // A second close finds nothing held and is expected to report success rather than an error.
    EXPECT_TRUE(again.close()) << "nothing held, nothing to fail";
}

TEST(UniqueFd, PipeEndsCloseOnExecUnlessAskedOtherwise)
{
    UniqueFd readEnd, writeEnd;
    ASSERT_TRUE(kavri::makePipe(readEnd, writeEnd));
    EXPECT_TRUE(::fcntl(readEnd.get(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(writeEnd.get(), F_GETFD) & FD_CLOEXEC);
    ASSERT_TRUE(kavri::makePipe(readEnd, writeEnd, 0));
    EXPECT_FALSE(::fcntl(readEnd.get(), F_GETFD) & FD_CLOEXEC);
}

// Only a regular file is kept; a FIFO planted at the path neither blocks nor passes.
TEST(UniqueFd, OpenRegularKeepsOnlyRegularFiles)
{
    TempRoot root(false);
    ASSERT_TRUE(root.writeFile("plain", "x"));
    ASSERT_TRUE(root.makeFolder("folder"));
    ASSERT_EQ(::mkfifo(root.file("fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink(root.file("plain").c_str(), root.file("link").c_str()), 0);

    // ENXIO is what a non-blocking write-only open of a FIFO without a reader gives, so the fifo
    // cases expect refusal without ever waiting for a peer.
    struct Case {
        const char* name;
        int flags;
        bool opened;
        int error;
    } cases[] = {
        {"plain", O_RDONLY, true, 0},
        {"link", O_RDONLY, true, 0},
        {"link", O_RDONLY | O_NOFOLLOW, false, ELOOP},
        {"folder", O_RDONLY, false, EINVAL},
        {"fifo", O_RDONLY, false, EINVAL},
        {"fifo", O_WRONLY, false, ENXIO},
        {"missing", O_RDONLY, false, ENOENT},
        {"created", O_WRONLY | O_CREAT, true, 0},
    };
    for (const Case& c : cases) {
        // Cleared so that a value left by an earlier case cannot satisfy the errno check.
        errno = 0;
        const UniqueFd fd = kavri::openRegular(root.file(c.name), c.flags);
        EXPECT_EQ(fd.valid(), c.opened) << c.name;
        if (!c.opened) {
            EXPECT_EQ(errno, c.error) << c.name;
        }
        if (c.opened) {
            EXPECT_TRUE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC) << c.name;
        }
    }
    // The O_CREAT case must leave the file behind, not just hand back a descriptor.
    EXPECT_TRUE(root.exists("created"));
}

}  // namespace
