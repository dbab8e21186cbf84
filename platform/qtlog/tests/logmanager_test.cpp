/*
 * Tests the log manager end to end by initialising it in a temporary folder and reading back the
 * files it writes. The fixture opens the log in SetUp, and helpers split a file into lines and
 * take the message that follows the first ": ". The tests cover the formatting rules, line layout,
 * concurrent appends, rotation with three backups, routing of Qt messages, the instance pointer,
 * and the single stderr line printed when the folder cannot be made.
 */
#include "qtlog/logmanager.h"

#include "posix/unique_fd.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <QtDebug>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using kavri::testsupport::readWholeFile;

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What follows the function name: "<date> <time> <TYPE> <file>:<line> <function>: <message>".
std::string messageOf(const std::string& line)
{
    // The first ": " follows the function or category, because the time and "file:line" contain
    // ':' but never followed by a space; a function name holding ": " would cut the message short.
    const size_t colon = line.find(": ");
    return colon == std::string::npos ? std::string() : line.substr(colon + 2);
}

class LogManagerTest : public ::testing::Test {
protected:
    // ASSERT in SetUp stops the test if the log cannot be opened, so no test reads a file that was
    // never made.
    void SetUp() override { ASSERT_TRUE(m_manager.init(QString::fromStdString(folder()), "front_panel", 0)); }

    std::string folder() const { return m_root.file("home/kavri/orvak/log"); }
    std::string logPath(int backup = 0) const
    {
        // Backup 0 is the current file; backup n adds ".n", e.g. "front_panel.log.3".
        return folder() + "/front_panel.log" + (backup ? "." + std::to_string(backup) : std::string());
    }
    std::vector<std::string> lines(int backup = 0) const { return linesOf(readWholeFile(logPath(backup))); }
    std::string lastMessage() const
    {
        const std::vector<std::string> all = lines();
        // A text no case expects, so an empty file fails the comparison visibly instead of
        // matching an empty message.
        return all.empty() ? std::string("(no line)") : messageOf(all.back());
    }

    kavri::testsupport::TempRoot m_root;
    Logger::LogManager m_manager;
};

struct FormatCase {
    const char* format;
    std::vector<QVariant> arguments;
    const char* message;
};

TEST_F(LogManagerTest, FormatTable)
{
    const std::vector<FormatCase> cases = {
        {"%s: invalid input kdshmem, channel_no = %u",
         {"init_channel", 1u},
         "init_channel: invalid input kdshmem, channel_no = 1"},
        {"%d|%u|%x|%f|%%", {-5, 7u, 255, 1.5}, "-5|7|ff|1.500000|%"},
        {"%.2f|%5d|%-4s|%03x", {3.14159, 42, "ab", 10}, "3.14|   42|ab  |00a"},
        {"%2 before %1", {"a", "b"}, "b before a"},
        {"%10 %1 %9", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "10 1 9"},
        {"%1 and %s", {"a"}, "a and a"},
        {"fwThread::fwUpgrade unknown file action: %1", {"move"}, "fwThread::fwUpgrade unknown file action: move"},
        // Missing arguments leave their placeholders as written.
        {"%s %s %s", {"a"}, "a %s %s"},
        {"%1 %3", {"a", "b"}, "a %3"},
        {"%s %s %.2f", {"a", "b"}, "a b %.2f"},
        {"%10", {1}, "%10"},
        // An invalid QVariant ends the arguments.
        {"%s %s %s", {"a", QVariant(), "c"}, "a %s %s"},
        {"%2", {QVariant(), "b"}, "%2"},
        // Not a conversion: kept.
        {"%q 100% %", {}, "%q 100% %"},
        {"%0 %y", {1}, "%0 %y"},
        {"%d items", {"seven"}, "seven items"},
        {"%s", {QString::fromUtf8("\xc2\xb5s")}, "\xc2\xb5s"},
    };
    for (const FormatCase& c : cases) {
        // Slots the case leaves unset stay default-constructed and so invalid, which ends the
        // argument list after the case's own values.
        QVariant a[10];
        for (size_t i = 0; i < c.arguments.size(); ++i) a[i] = c.arguments[i];
        // Each case checks only the newest line, so all cases can share the one file.
        m_manager.log(__FILE__, "FormatTable", __LINE__, nullptr, QtInfoMsg, c.format, a[0], a[1], a[2], a[3], a[4],
                      a[5], a[6], a[7], a[8], a[9]);
        EXPECT_EQ(lastMessage(), c.message) << "format \"" << c.format << "\"";
    }
}

TEST_F(LogManagerTest, LineCarriesTypeSourceAndFunction)
{
    // The call starts on the next line, so __LINE__ + 1 is the number passed to log and expected
    // in the output.
    const int line = __LINE__ + 1;
    // Goes through Logger::instance, which is the fixture's manager because it was the last one
    // made.
    Logger::instance->log(__FILE__, "init_channel", line, nullptr, QtCriticalMsg,
                          "%s: invalid input kdshmem, channel_no = %u", QVariant("init_channel"), QVariant(1u));
    m_manager.log("src/portable/main.cpp", "main", 7, "gui.start", QtInfoMsg, "start Portable GUI application");
    // Null file and function print as "?", an empty category adds no brackets, and the newline
    // becomes a space.
    m_manager.log(nullptr, nullptr, 0, "", QtWarningMsg, "two\nlines");

    const std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), 3u);
    const std::string expected = " CRITICAL logmanager_test.cpp:" + std::to_string(line) +
                                 " init_channel: init_channel: invalid input kdshmem, channel_no = 1";
    // "YYYY-MM-DD hh:mm:ss.mmm" comes first.
    EXPECT_EQ(all[0].substr(23), expected);
    // Index 4 is the dash after the year and 19 the dot before the milliseconds, checking the
    // timestamp layout.
    EXPECT_EQ(all[0][4], '-');
    EXPECT_EQ(all[0][19], '.');
    EXPECT_EQ(all[1].substr(23), " INFO main.cpp:7 main [gui.start]: start Portable GUI application");
    EXPECT_EQ(all[2].substr(23), " WARNING ?:0 ?: two lines");
}

// Every line is written whole: with four threads logging at once (and rotating on the way),
// each line is one thread's and each thread's lines keep their order.
TEST_F(LogManagerTest, ConcurrentLinesNeverMix)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 4000;
    // Each line comes to roughly 280 bytes, so the 16000 lines exceed the 4 MiB that the current
    // file and three backups can hold, and the oldest lines can be gone.
    const std::string padding(200, '.');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &padding] {
            for (int n = 0; n < kLines; ++n)
                m_manager.log(__FILE__, "worker", __LINE__, nullptr, QtDebugMsg, "thread %d line %d %s", t, n,
                              QString::fromStdString(padding));
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::map<int, int> nextOf;
    size_t total = 0;
    // Reads the oldest backup first so that the lines come out in the order they were written.
    for (int backup = 3; backup >= 0; --backup) {
        for (const std::string& line : lines(backup)) {
            int thread = -1;
            int number = -1;
            char tail[256] = {};
            const std::string message = messageOf(line);
            // %255s stops at white space, and the dots contain none, so tail gets all 200 of them.
            ASSERT_EQ(std::sscanf(message.c_str(), "thread %d line %d %255s", &thread, &number, tail), 3) << line;
            ASSERT_EQ(tail, padding) << line;
            // A " DEBUG " at position 23 shows that each line starts with its own full timestamp
            // rather than part of another thread's line.
            ASSERT_EQ(line.find(" DEBUG "), 23u) << line;
            // A thread's first line found sets where its count starts, since rotation can have
            // removed its earlier lines.
            if (nextOf.count(thread)) {
                EXPECT_EQ(number, nextOf[thread]) << line;
            }
            nextOf[thread] = number + 1;
            ++total;
        }
    }
    ASSERT_EQ(nextOf.size(), static_cast<size_t>(kThreads));
    // Every thread must end at kLines, so its last line, number 3999, reached the current file.
    for (const auto& entry : nextOf) EXPECT_EQ(entry.second, kLines) << "thread " << entry.first;
    EXPECT_GT(total, 0u);
}

TEST_F(LogManagerTest, RotatesAtOneMebibyteKeepingThreeBackups)
{
    // Each line comes to about 1070 bytes, so 5000 lines total about 5.3 MB, more than the current
    // file and three backups hold.
    const std::string padding(1000, 'x');
    constexpr int kLines = 5000;  // about five files' worth
    for (int n = 0; n < kLines; ++n)
        m_manager.log(__FILE__, "rotation", __LINE__, nullptr, QtInfoMsg, "%05d %s", n,
                      QString::fromStdString(padding));

    // access returns non-zero when ".4" does not exist.
    EXPECT_NE(::access(logPath(4).c_str(), F_OK), 0) << "only three backups";
    int expected = -1;
    for (int backup = 3; backup >= 0; --backup) {
        const std::string text = readWholeFile(logPath(backup));
        ASSERT_FALSE(text.empty()) << "file " << backup;
        // 1 MiB is the bound each file must stay within after rotation.
        EXPECT_LE(text.size(), 1024u * 1024u) << "file " << backup;
        for (const std::string& line : linesOf(text)) {
            // The "%05d" prefix always gives five digits, so the first five characters of the
            // message are the line number.
            const int number = std::stoi(messageOf(line).substr(0, 5));
            // Numbers must follow on without a gap across file boundaries, proving that rotation
            // lost no line between the files kept.
            if (expected >= 0) {
                EXPECT_EQ(number, expected) << "file " << backup;
            }
            expected = number + 1;
        }
    }
    EXPECT_EQ(expected, kLines) << "the newest line is in the current file";
}

TEST_F(LogManagerTest, QtMessagesAreRoutedOnlyWhenAskedFor)
{
    // Routing is not yet on, so this goes to whatever handler Qt had and not into the file.
    qWarning("before routing");
    m_manager.set_log_QtMsgType_file(true);
    qWarning("routed %d", 5);
    // A streamed qInfo() shows that stream-style messages are routed too.
    qInfo() << "info too";
    m_manager.set_log_QtMsgType_file(false);
    qWarning("after routing");

    const std::vector<std::string> all = lines();
    // Two lines only: the messages before and after routing stayed out of the file.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(all[0].find(" WARNING "), std::string::npos);
    EXPECT_EQ(messageOf(all[0]), "routed 5");
    EXPECT_EQ(messageOf(all[1]), "info too");
}

TEST(LogManager, InstanceIsTheManagerMadeLast)
{
    // Not a fixture test, so no manager exists at this point.
    EXPECT_EQ(Logger::instance, nullptr);
    {
        Logger::LogManager first;
        EXPECT_EQ(Logger::instance, &first);
        QObject owner;
        // On leaving the block, owner is destroyed first and deletes second, whose destructor
        // clears instance; first then sees instance is no longer itself and leaves it null.
        auto* second = new Logger::LogManager(&owner);
        EXPECT_EQ(Logger::instance, second);
        EXPECT_EQ(second->parent(), &owner);
    }
    EXPECT_EQ(Logger::instance, nullptr);
}

// Runs `action` with stderr sent to a file and gives back what it wrote there.
template <typename Action>
std::string stderrOf(const kavri::testsupport::TempRoot& root, Action action)
{
    const std::string path = root.file("stderr.txt");
    // Flushing before the swap sends earlier buffered output to the real stream, and flushing
    // after the action puts its output into the file.
    std::fflush(stderr);
    // A duplicate of the original descriptor, used to restore stderr afterwards.
    kavri::UniqueFd saved(::dup(STDERR_FILENO));
    {
        // capture closes at the end of this scope, but STDERR_FILENO keeps the file open through
        // its own descriptor.
        const kavri::UniqueFd capture(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        ::dup2(capture.get(), STDERR_FILENO);
    }
    action();
    std::fflush(stderr);
    ::dup2(saved.get(), STDERR_FILENO);
    return readWholeFile(path);
}

TEST(LogManager, AFolderThatCannotBeMadeGivesOneStderrLineAndNoLog)
{
    kavri::testsupport::TempRoot root;
    // A regular file where a parent folder belongs makes creating the log folder fail.
    ASSERT_TRUE(root.writeFile("home/kavri/orvak", "a file where a folder belongs"));
    // The empty folder takes the ENOENT path, which never calls makeDirectories.
    for (const std::string& folder : {root.file("home/kavri/orvak/log"), std::string()}) {
        Logger::LogManager manager;
        bool opened = true;
        const std::string said = stderrOf(root, [&] {
            opened = manager.init(QString::fromStdString(folder), "front_panel", 0);
            // Logging after a failed init returns early and prints nothing.
            manager.log(__FILE__, "test", __LINE__, nullptr, QtCriticalMsg, "dropped %d", 1);
            // Turning routing on and off without a file sends no Qt message, so init's report
            // stays the only stderr line.
            manager.set_log_QtMsgType_file(true);
            manager.set_log_QtMsgType_file(false);
        });
        EXPECT_FALSE(opened) << folder;
        EXPECT_EQ(linesOf(said).size(), 1u) << said;
        EXPECT_NE(said.find("log folder"), std::string::npos) << said;
    }
    // Neither attempt made the folder.
    EXPECT_FALSE(root.exists("home/kavri/orvak/log"));
}

}  // namespace
