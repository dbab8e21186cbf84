/*
 * Tests bounded logs that move full files to numbered backups, both through appendToBoundedLog by
 * path and through a kept-open BoundedLogFile. LogBound holds a byte limit per file and a backup
 * count, and the tests check that no backup past that count exists. The helpers read every file
 * back oldest first and split it into lines, so order, wholeness and loss can be checked across
 * rotation. Further tests cover an over-long line, a symbolic link at the path, a path changed
 * under an open log, and two processes writing at once.
 */
#include "posix/rotating_log.h"

#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kavri::LogBound;
using kavri::testsupport::TempRoot;

// Each line comes back without its newline, and a final line with no newline is still kept.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Every line of the log, oldest backup first.
std::vector<std::string> allLines(const TempRoot& root, const std::string& name, int backups)
{
    std::vector<std::string> lines;
    // The highest backup number is the oldest, so the loop counts down to 0, the live file.
    for (int index = backups; index >= 0; --index) {
        const std::string file = index == 0 ? name : name + "." + std::to_string(index);
        for (auto& line : linesOf(root.readFile(file))) lines.push_back(line);
    }
    return lines;
}

off_t sizeOf(const std::string& path)
{
    struct stat info {};
    // Gives -1 when stat fails, so a missing file fails the greater-than-zero check.
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

std::string numbered(const char* writer, int n)
{
    char line[32];
    // Six zero-padded digits: numbered("a", 7) is "a 000007\n", 9 bytes.
    std::snprintf(line, sizeof line, "%s %06d\n", writer, n);
    return line;
}

TEST(RotatingLog, KeepsTheNewestLinesInOrderWithinTheBound)
{
    TempRoot root(false);
    const std::string path = root.file("app.log");
    const LogBound bound{100, 2};
    // 40 lines of 9 bytes is 360 bytes, more than three 100-byte files hold, so rotation must
    // happen and old lines must drop out.
    for (int n = 0; n < 40; ++n) ASSERT_TRUE(kavri::appendToBoundedLog(path, numbered("a", n), bound));

    for (const char* file : {"app.log", "app.log.1", "app.log.2"}) {
        EXPECT_GT(sizeOf(root.file(file)), 0) << file;
        EXPECT_LE(sizeOf(root.file(file)), bound.maxBytes) << file;
    }
    EXPECT_FALSE(root.exists("app.log.3"));
    const auto lines = allLines(root, "app.log", 2);
    ASSERT_FALSE(lines.empty());
    // What is kept is the newest run of lines, whole and in order.
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i] + "\n", numbered("a", 40 - static_cast<int>(lines.size()) + static_cast<int>(i)));
}

TEST(RotatingLog, ALineLongerThanTheBoundIsStillWrittenWhole)
{
    TempRoot root(false);
    const std::string path = root.file("app.log");
    const std::string longLine(300, 'x');
    // 300 bytes is over the 100-byte bound, yet it is written unsplit; the next append moves it to
    // the first backup.
    ASSERT_TRUE(kavri::appendToBoundedLog(path, longLine + "\n", LogBound{100, 1}));
    ASSERT_TRUE(kavri::appendToBoundedLog(path, "next\n", LogBound{100, 1}));
    EXPECT_EQ(root.readFile("app.log.1"), longLine + "\n");
    EXPECT_EQ(root.readFile("app.log"), "next\n");
}

TEST(RotatingLog, RefusesALinkAtThePath)
{
    TempRoot root(false);
    ASSERT_TRUE(root.writeFile("target", "kept\n"));
    ASSERT_EQ(::symlink(root.file("target").c_str(), root.file("app.log").c_str()), 0);
    // Both the path form, here with its default bound, and the open form refuse the link and leave
    // the target unchanged.
    EXPECT_FALSE(kavri::appendToBoundedLog(root.file("app.log"), "line\n"));
    kavri::BoundedLogFile file;
    EXPECT_FALSE(file.open(root.file("app.log")));
    EXPECT_EQ(root.readFile("target"), "kept\n");
}

// A kept-open log writes where its path points now: the file it had open may have been
// removed, moved away or replaced by someone else meanwhile.
TEST(RotatingLog, AnOpenLogFollowsItsPath)
{
    // Each case changes app.log between two appends made through the same open file.
    const struct {
        const char* name;
        std::function<bool(TempRoot&)> change;
        const char* leftBehind;  // a file that keeps only what came before, or nullptr
    } cases[] = {
        {"removed", [](TempRoot& root) { return ::unlink(root.file("app.log").c_str()) == 0; }, nullptr},
        {"moved away",
         [](TempRoot& root) { return ::rename(root.file("app.log").c_str(), root.file("old.log").c_str()) == 0; },
         "old.log"},
        {"replaced",
         [](TempRoot& root) {
             return ::rename(root.file("app.log").c_str(), root.file("old.log").c_str()) == 0 &&
                    root.writeFile("app.log", "new file\n");
         },
         "old.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root(false);
        kavri::BoundedLogFile file;
        ASSERT_TRUE(file.open(root.file("app.log")));
        ASSERT_TRUE(file.append("before\n"));
        ASSERT_TRUE(c.change(root));
        ASSERT_TRUE(file.append("after\n"));
        const std::string now = root.readFile("app.log");
        // In the replaced case app.log also starts with "new file", so only its tail is checked.
        EXPECT_EQ(now.substr(now.size() - 6), "after\n");
        EXPECT_EQ(now.find("before"), std::string::npos);
        if (c.leftBehind) {
            // The moved file keeps only what was written before the change.
            EXPECT_EQ(root.readFile(c.leftBehind), "before\n");
        }
    }
}

// Processes that append to one log, one by path and one through an open file each, lose no
// line and split none while the log moves to its backups under them.
TEST(RotatingLog, ConcurrentWritersOfSeveralProcessesKeepEveryLineWhole)
{
    TempRoot root(false);
    const std::string path = root.file("shared.log");
    constexpr int kLines = 3000;
    // Each line here is 12 bytes, 72000 for both writers, well under 64 backups of 4096 bytes.
    constexpr int kBackups = 64;  // enough that no line is dropped
    const LogBound bound{4096, kBackups};
    const char* writers[] = {"path", "open"};
    std::vector<pid_t> children;
    for (const char* writer : writers) {
        // Separate processes, not threads, so the log has to stay whole without sharing memory.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            if (std::string(writer) == "path") {
                // Writing ok last keeps appending after a failure while still remembering it.
                for (int n = 0; n < kLines; ++n) ok = kavri::appendToBoundedLog(path, numbered(writer, n), bound) && ok;
            } else {
                kavri::BoundedLogFile file(bound);
                ok = file.open(path);
                for (int n = 0; n < kLines; ++n) ok = file.append(numbered(writer, n)) && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::map<std::string, int> seen;
    for (const auto& line : allLines(root, "shared.log", kBackups)) ++seen[line];
    // 6000 distinct lines means none was split or merged into different text.
    EXPECT_EQ(seen.size(), 2u * kLines);
    for (const char* writer : writers)
        for (int n = 0; n < kLines; ++n) {
            std::string line = numbered(writer, n);
            // allLines strips newlines, so the expected line drops its newline too.
            line.pop_back();
            EXPECT_EQ(seen[line], 1) << line;
        }
    EXPECT_FALSE(root.exists("shared.log." + std::to_string(kBackups + 1)));
}

}  // namespace
