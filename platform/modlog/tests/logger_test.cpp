/*
 * Tests the C logger against files in a fresh temporary folder. It covers size rotation and backup
 * order, exported copies, refused links and folders, the level filter and line format, timed
 * flushing, console output and concurrent writers. The logger is one process-wide object that
 * outlives each test. SetUp therefore turns console output off, enables every level and stops the
 * flush thread, and TearDown removes any export left behind. Each test then opens its own log
 * file.
 */
#include "logger.h"

#include "testsupport/child_process.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using kavri::testsupport::pollUntil;
using kavri::testsupport::readWholeFile;
using kavri::testsupport::TempRoot;

bool exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Numbers of the "message <n>" lines in a log text, in order.
std::vector<int> messageNumbers(const std::string& text)
{
    std::vector<int> numbers;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("message ");
        // The number starts right after the 8 characters of "message ".
        if (at != std::string::npos) numbers.push_back(std::atoi(line.c_str() + at + 8));
    }
    return numbers;
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.valid());
        logger_initConsoleLogger(nullptr);
        logger_setLevel(LogLevel_TRACE);
        logger_autoFlush(0);
    }
    void TearDown() override { logger_releaseExportedLogFile(); }

    TempRoot m_root;
    const std::string m_log = m_root.file("kavri40g.log");
};

TEST_F(LoggerTest, RotatesBySizeAndKeepsTheNewestBackupsInOrder)
{
    // With a 400-byte bound and 2 backups, 40 lines fill several files, and only the current file
    // plus .1 and .2 may remain.
    ASSERT_EQ(logger_initFileLogger(m_log.c_str(), 400, 2, 0), 1);
    for (int n = 1; n <= 40; ++n) logger_log(LogLevel_INFO, "fpga_control", 42, "message %d", n);
    logger_flushAndSync();

    EXPECT_EQ(logger_getLogFilesCount(), 3);
    EXPECT_FALSE(exists(m_log + ".3"));
    std::vector<int> all;
    for (const std::string& path : {m_log + ".2", m_log + ".1", m_log}) {
        const std::string text = readWholeFile(path);
        EXPECT_LE(text.size(), 400u) << path;
        EXPECT_FALSE(text.empty()) << path;
        for (int n : messageNumbers(text)) all.push_back(n);
    }
    // The kept files hold the newest messages, without a gap, oldest file first.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), 40);
    // Rotation may drop the oldest messages, but the kept ones must run consecutively up to 40.
    for (size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i], all[i - 1] + 1);
}

TEST_F(LoggerTest, ExportedCopyAgreesWithTheFileInSizeAndContent)
{
    // With a 300-byte bound and one backup, 12 lines leave exactly the current file and .1.
    ASSERT_EQ(logger_initFileLogger(m_log.c_str(), 300, 1, 0), 1);
    for (int n = 1; n <= 12; ++n) logger_log(LogLevel_WARN, "scpi_bsp_if", 7, "message %d", n);
    ASSERT_EQ(logger_getLogFilesCount(), 2);

    struct Case {
        uint8_t index;
        std::string source;
    } cases[] = {{0, m_log}, {1, m_log + ".1"}};
    for (const Case& c : cases) {
        char path[255] = {};
        const long size = logger_exportLogFileByIndex(c.index, path);
        // The export flushes buffered lines first, so the source is read only after it.
        const std::string source = readWholeFile(c.source);  // read after the export's flush
        ASSERT_GT(size, 0) << int(c.index);
        EXPECT_EQ(static_cast<size_t>(size), source.size());
        EXPECT_EQ(readWholeFile(path), source);
        // Every index exports to the same hidden name beside the log file.
        EXPECT_EQ(std::string(path), m_root.file(".kavri40g.log.export"));
        logger_releaseExportedLogFile();
        EXPECT_FALSE(exists(path));
    }
}

TEST_F(LoggerTest, ExportOfAMissingIndexFails)
{
    // A 1 MiB bound never rotates here. Indexes 1 and 5 lie within the allowed backups but do not
    // exist, 6 is past them, and 255 is the largest uint8_t.
    ASSERT_EQ(logger_initFileLogger(m_log.c_str(), 1 << 20, 5, 0), 1);
    logger_log(LogLevel_INFO, "t", 1, "message 1");
    EXPECT_EQ(logger_getLogFilesCount(), 1);
    for (uint8_t index : {uint8_t(1), uint8_t(5), uint8_t(6), uint8_t(255)}) {
        char path[255] = "untouched";
        EXPECT_LT(logger_exportLogFileByIndex(index, path), 1) << int(index);
        EXPECT_EQ(path[0], '\0');
    }
}

TEST_F(LoggerTest, LinksAndFoldersAreRefusedAsLogFiles)
{
    TempRoot outside(false);
    ASSERT_TRUE(outside.writeFile("victim", "precious"));
    // A link at the log path must be refused, leaving its target untouched.
    ASSERT_EQ(::symlink(outside.file("victim").c_str(), m_log.c_str()), 0);
    EXPECT_EQ(logger_initFileLogger(m_log.c_str(), 1024, 1, 0), 0);
    ASSERT_TRUE(m_root.makeFolder("folder.log"));
    EXPECT_EQ(logger_initFileLogger(m_root.file("folder.log").c_str(), 1024, 1, 0), 0);

    // The export replaces a planted link instead of writing through it.
    const std::string real = m_root.file("real.log");
    ASSERT_EQ(logger_initFileLogger(real.c_str(), 1024, 1, 0), 1);
    logger_log(LogLevel_INFO, "t", 1, "message 1");
    ASSERT_EQ(::symlink(outside.file("victim").c_str(), m_root.file(".real.log.export").c_str()), 0);
    char path[255] = {};
    EXPECT_GT(logger_exportLogFileByIndex(0, path), 0);
    EXPECT_EQ(outside.readFile("victim"), "precious");
}

TEST_F(LoggerTest, LevelFilterAndLineFormat)
{
    // maxBytes 0 never rotates.
    ASSERT_EQ(logger_initFileLogger(m_log.c_str(), 0, 0, 0), 1);
    logger_setLevel(LogLevel_WARN);
    EXPECT_EQ(logger_getLevel(), LogLevel_WARN);
    EXPECT_EQ(logger_enabled(LogLevel_INFO), 0);
    EXPECT_EQ(logger_enabled(LogLevel_WARN), 1);
    // 99 is clamped to FATAL and passes; -5 is clamped to TRACE and is filtered out.
    EXPECT_EQ(logger_enabled(99), 1);
    EXPECT_EQ(logger_enabled(-5), 0);
    logger_log(LogLevel_INFO, "fpga_control", 10, "dropped");
    logger_log(LogLevel_ERROR, "/src/fpga_control.cpp", 11, "kept %s\n", "text");
    logger_log(99, "fpga_control", 12, "clamped to fatal");
    logger_flushAndSync();
    const std::string text = readWholeFile(m_log);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_NE(text.find(" ERROR fpga_control.cpp:11: kept text\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" FATAL fpga_control:12: clamped to fatal\n"), std::string::npos) << text;
    // The trailing newline in "kept %s\n" must not be doubled.
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
}

TEST_F(LoggerTest, AutoFlushWritesWithoutAnExplicitFlush)
{
    ASSERT_EQ(logger_initFileLogger(m_log.c_str(), 0, 0, 0), 1);
    // With a 5 ms period, polling for up to 10 seconds keeps a slow machine from failing the test.
    logger_autoFlush(5);
    logger_log(LogLevel_INFO, "t", 1, "message auto");
    EXPECT_TRUE(pollUntil([&] { return readWholeFile(m_log).find("message auto") != std::string::npos; },
                          std::chrono::seconds(10)));
    // The flush thread is stopped so that it does not outlive the test.
    logger_autoFlush(0);
}

TEST_F(LoggerTest, ConsoleGetsTheSameLines)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* console = open_memstream(&buffer, &size);
    ASSERT_NE(console, nullptr);
    logger_initConsoleLogger(console);
    logger_log(LogLevel_INFO, "udp_service", 3, "hello %d", 5);
    // Console output is detached before fclose, so the logger never writes to a closed stream.
    logger_initConsoleLogger(nullptr);
    std::fclose(console);
    EXPECT_NE(std::string(buffer, size).find(" INFO  udp_service:3: hello 5\n"), std::string::npos);
    std::free(buffer);
}

TEST_F(LoggerTest, ConcurrentWritersKeepLinesWhole)
{
    ASSERT_EQ(logger_initFileLogger(m_log.c_str(), 0, 0, 0), 1);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int n = 0; n < 200; ++n) logger_log(LogLevel_INFO, "t", t, "message %d from a writer thread", n);
        });
    for (std::thread& w : writers) w.join();
    logger_flushAndSync();
    const std::string text = readWholeFile(m_log);
    // 4 threads of 200 lines each must give 800 whole lines, none cut or merged.
    EXPECT_EQ(messageNumbers(text).size(), 800u);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) EXPECT_NE(line.find("from a writer thread"), std::string::npos) << line;
}

}  // namespace
