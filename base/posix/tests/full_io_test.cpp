/*
 * Tests the whole-buffer transfer helpers over pipes and a file: readFully and writeFully repeat
 * short transfers, and the offset forms readFullyAt and writeFullyAt work at a given position.
 * Threads feed or drain a pipe so that reads come back short and writes block. One test interrupts
 * a blocked read with signals to show EINTR is retried. Failures return -1 or false and leave
 * errno from the failing call.
 */
#include "posix/full_io.h"
#include "posix/unique_fd.h"

#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

namespace {

using kavri::UniqueFd;
using kavri::testsupport::TempRoot;

// A repeating 23-letter cycle, so a misplaced or repeated byte changes the comparison.
std::string pattern(size_t size)
{
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 23);
    return text;
}

// The writer hands the data over in small pieces, so every read comes back short.
TEST(FullIo, ReadFullyGathersShortReadsAndStopsAtTheEnd)
{
    UniqueFd readEnd, writeEnd;
    ASSERT_TRUE(kavri::makePipe(readEnd, writeEnd));
    const std::string sent = pattern(3000);
    std::thread writer([&] {
        // 3000 bytes in 7-byte pieces is 428 full writes and a last one of 4 bytes.
        for (size_t at = 0; at < sent.size(); at += 7)
            ASSERT_TRUE(kavri::writeFully(writeEnd.get(), sent.data() + at, std::min<size_t>(7, sent.size() - at)));
        // Closing the write end gives the reader end-of-file, which is what lets the second
        // readFully return.
        writeEnd.reset();
    });
    std::string first(1000, '#');
    EXPECT_EQ(kavri::readFully(readEnd.get(), first.data(), first.size()), 1000);
    std::string rest(5000, '#');
    // Asks for 5000 but only 2000 remain, so the count at end-of-file is returned instead of an
    // error.
    const ssize_t got = kavri::readFully(readEnd.get(), rest.data(), rest.size());
    writer.join();
    EXPECT_EQ(got, 2000);
    EXPECT_EQ(first + rest.substr(0, 2000), sent);
    EXPECT_EQ(rest[2000], '#') << "nothing past what was read";
}

// More than a pipe holds: writeFully goes on as the reader makes room.
TEST(FullIo, WriteFullyContinuesShortWrites)
{
    UniqueFd readEnd, writeEnd;
    ASSERT_TRUE(kavri::makePipe(readEnd, writeEnd));
    // One MiB, more than a pipe buffer holds, so the write must wait for the reader.
    const std::string sent = pattern(1 << 20);
    std::string received;
    std::thread reader([&] {
        char chunk[1000];
        ssize_t got;
        while ((got = ::read(readEnd.get(), chunk, sizeof chunk)) > 0) received.append(chunk, static_cast<size_t>(got));
    });
    EXPECT_TRUE(kavri::writeFully(writeEnd.get(), sent.data(), sent.size()));
    writeEnd.reset();
    reader.join();
    EXPECT_EQ(received, sent);
}

// Atomic because the handler runs on the reader thread while the main thread polls it.
std::atomic<int> g_signals{0};
void countSignal(int)
{
    ++g_signals;
}

// A signal without SA_RESTART breaks a blocked read with EINTR; the read goes on.
TEST(FullIo, InterruptedReadsAreRepeated)
{
    struct sigaction action {};
    // sa_flags stays zero, so there is no SA_RESTART and a blocked read returns EINTR.
    action.sa_handler = countSignal;
    struct sigaction old {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);
    UniqueFd readEnd, writeEnd;
    ASSERT_TRUE(kavri::makePipe(readEnd, writeEnd));

    std::atomic<bool> done{false};
    std::string received(8, '#');
    ssize_t got = 0;
    std::thread reader([&] {
        got = kavri::readFully(readEnd.get(), received.data(), received.size());
        done = true;
    });
    // Signal the reader until a signal has landed, then give it its data in two parts.
    const pthread_t target = reader.native_handle();
    while (g_signals == 0) {
        ::pthread_kill(target, SIGUSR1);
        std::this_thread::yield();
    }
    ASSERT_TRUE(kavri::writeFully(writeEnd.get(), "abcd", 4));
    // More signals while the reader waits for the second half; at most 100, and they stop once the
    // read is done.
    for (int i = 0; i < 100 && !done; ++i) ::pthread_kill(target, SIGUSR1);
    ASSERT_TRUE(kavri::writeFully(writeEnd.get(), "efgh", 4));
    reader.join();
    ::sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(got, 8);
    EXPECT_EQ(received, "abcdefgh");
}

TEST(FullIo, FailuresAreReportedWithTheirErrno)
{
    char byte = 0;
    errno = 0;
    // An invalid descriptor fails with -1 and keeps EBADF in errno.
    EXPECT_EQ(kavri::readFully(-1, &byte, 1), -1);
    EXPECT_EQ(errno, EBADF);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old {};
    // Ignoring SIGPIPE turns a write to a pipe with no reader into an EPIPE error instead of
    // ending the process.
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old), 0);
    UniqueFd readEnd, writeEnd;
    ASSERT_TRUE(kavri::makePipe(readEnd, writeEnd));
    readEnd.reset();
    errno = 0;
    EXPECT_FALSE(kavri::writeFully(writeEnd.get(), "x", 1));
    EXPECT_EQ(errno, EPIPE);
    ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(FullIo, OffsetTransfersLeaveTheDescriptorWhereItWas)
{
    TempRoot root(false);
    ASSERT_TRUE(root.writeFile("flash", std::string(16, '.')));
    const UniqueFd fd(::open(root.file("flash").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(fd);
    EXPECT_TRUE(kavri::writeFullyAt(fd.get(), "abc", 3, 10));
    EXPECT_TRUE(kavri::writeFullyAt(fd.get(), "xyz", 3, 20));  // past the end: the file grows
    // The descriptor's own offset is still 0 after both positioned writes.
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);

    std::string head(4, '#');
    // Offset 9 holds the last dot, then the "abc" written at 10.
    EXPECT_EQ(kavri::readFullyAt(fd.get(), head.data(), head.size(), 9), 4);
    EXPECT_EQ(head, ".abc");
    std::string tail(10, '#');
    // The file is now 23 bytes, so 5 remain from offset 18: two zero bytes of the gap, then "xyz".
    EXPECT_EQ(kavri::readFullyAt(fd.get(), tail.data(), tail.size(), 18), 5);
    EXPECT_EQ(tail.substr(0, 5), std::string("\0\0xyz", 5));
    // Ten dots, "abc", three dots, then zeros at 16 to 19 where nothing was written, and "xyz" at
    // 20.
    EXPECT_EQ(root.readFile("flash"), std::string("..........abc...") + std::string("\0\0\0\0xyz", 7));
}

}  // namespace
