// The 64-bit time and offset types must hold end to end: through the C library, the
// system calls (under qemu-user in the armhf build) and the file system.
#include "abi_checks/abi_checks.h"
#include "testsupport/temp_root.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

class AbiChecksTest : public ::testing::Test {
protected:
    // A new empty file in the test's folder, open for reading and writing.
    int createFile(const std::string& name)
    {
        m_path = m_folder.file(name);
        return open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }

    kavri::testsupport::TempRoot m_folder{false};
    std::string m_path;
};

// 2040-02-29 12:00:00 UTC, past the 32-bit limit of January 2038.
constexpr time_t kAfter2038 = 2214129600;

TEST_F(AbiChecksTest, FileBeyond4GiBKeepsItsSizeAndData)
{
    const off_t offset = (off_t{1} << 32) + 4096;  // sparse: nothing is allocated before it
    const char data[] = "tail";
    int fd = createFile("big.bin");
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(pwrite(fd, data, sizeof data, offset), static_cast<ssize_t>(sizeof data)) << std::strerror(errno);

    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, offset + static_cast<off_t>(sizeof data));
    EXPECT_EQ(lseek(fd, 0, SEEK_END), offset + static_cast<off_t>(sizeof data));

    char back[sizeof data] = {};
    ASSERT_EQ(pread(fd, back, sizeof back, offset), static_cast<ssize_t>(sizeof back));
    EXPECT_STREQ(back, data);
    close(fd);

    EXPECT_EQ(std::filesystem::file_size(m_path), static_cast<std::uintmax_t>(st.st_size));
}

TEST_F(AbiChecksTest, FileTimeAfter2038SurvivesTheFileSystem)
{
    int fd = createFile("stamp");
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const struct timespec times[2] = {{kAfter2038, 0}, {kAfter2038, 500}};
    ASSERT_EQ(futimens(fd, times), 0) << std::strerror(errno);

    struct stat st {};
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, kAfter2038);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500);
    close(fd);
}

TEST(AbiChecks, CalendarConversionsAfter2038)
{
    struct tm utc {};
    ASSERT_NE(gmtime_r(&kAfter2038, &utc), nullptr);
    EXPECT_EQ(utc.tm_year + 1900, 2040);
    EXPECT_EQ(utc.tm_mon + 1, 2);
    EXPECT_EQ(utc.tm_mday, 29);
    EXPECT_EQ(utc.tm_hour, 12);
    EXPECT_EQ(timegm(&utc), kAfter2038);

    struct timespec now {};
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &now), 0);
    EXPECT_GT(now.tv_sec, time_t{1600000000});  // the clock is read through the 64-bit call
}

// Socket time-outs and POSIX timers take their times in the 64-bit structures.
TEST(AbiChecks, TimeoutsAndTimersTakeTheirTimes)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
    const timeval limit{0, 20000};
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0) << std::strerror(errno);
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), -1);  // nothing is sent: the time-out ends the wait
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
    close(fd);

    sigevent quiet{};
    quiet.sigev_notify = SIGEV_NONE;
    timer_t timer;
    ASSERT_EQ(timer_create(CLOCK_MONOTONIC, &quiet, &timer), 0) << std::strerror(errno);
    itimerspec armed{};
    armed.it_value.tv_sec = 600;
    ASSERT_EQ(timer_settime(timer, 0, &armed, nullptr), 0) << std::strerror(errno);
    itimerspec left{};
    ASSERT_EQ(timer_gettime(timer, &left), 0);
    EXPECT_GT(left.it_value.tv_sec + left.it_value.tv_nsec, 0);
    EXPECT_LE(left.it_value.tv_sec, 600);
    timer_delete(timer);
}

}  // namespace
