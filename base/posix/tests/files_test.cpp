/*
 * Tests the path and file helpers: finding a path's folder, creating nested folders, reading a
 * file up to a size limit, and appending whole lines. Each test works inside its own TempRoot
 * folder. Failures come back as a FileResult that names the FileStep that failed and its errno,
 * and describe() turns that into a message. The append test runs four threads on one log and then
 * counts and measures every line, so any interleaving inside a line shows up.
 */
#include "posix/files.h"

#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using kavri::FileResult;
using kavri::FileStep;
using kavri::testsupport::TempRoot;

TEST(Files, FolderOfAPath)
{
    // A trailing slash is dropped before the folder is taken, a root-level name gives "/", and a
    // bare name gives ".".
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/c", "/a/b"}, {"/top", "/"}, {"name", "."}, {"rel/name", "rel"}, {"/a/b/", "/a/b"}};
    for (const auto& [path, folder] : cases) EXPECT_EQ(kavri::folderOf(path), folder) << path;
}

TEST(Files, MakeDirectoriesCreatesParentsAndStopsAtAFileInTheWay)
{
    TempRoot root(false);
    EXPECT_TRUE(kavri::makeDirectories(root.file("a/b/c")));
    // Calling again on a path that already exists still succeeds.
    EXPECT_TRUE(kavri::makeDirectories(root.file("a/b/c")));
    struct stat info {};
    EXPECT_EQ(::stat(root.file("a/b/c").c_str(), &info), 0);
    ASSERT_TRUE(root.writeFile("file", "x"));
    // A regular file part-way along the path makes creation fail.
    EXPECT_FALSE(kavri::makeDirectories(root.file("file/below")));
    EXPECT_FALSE(kavri::makeDirectories(""));
}

TEST(Files, ReadFileIsBoundedAndNamesTheFailedStep)
{
    TempRoot root(false);
    ASSERT_TRUE(root.writeFile("long", std::string(10000, 'x') + "tail"));
    ASSERT_TRUE(root.makeFolder("folder"));
    std::string content = "old";
    // The 5000 limit is below the file's 10004 bytes, so only the first 5000 bytes come back, and
    // they replace the old content.
    EXPECT_TRUE(kavri::readFile(root.file("long"), content, 5000).ok());
    EXPECT_EQ(content, std::string(5000, 'x'));
    EXPECT_TRUE(kavri::readFile(root.file("long"), content, 20000).ok());
    EXPECT_EQ(content.size(), 10004u);

    const FileResult missing = kavri::readFile(root.file("none"), content, 10);
    EXPECT_EQ(missing.failedStep, FileStep::Open);
    EXPECT_EQ(missing.error, ENOENT);
    // A failed read leaves the output empty rather than holding the previous content.
    EXPECT_EQ(content, "");
    const FileResult folder = kavri::readFile(root.file("folder"), content, 10);
    // Opening a folder succeeds, so the failure lands on the read step with EISDIR.
    EXPECT_EQ(folder.failedStep, FileStep::Read);
    EXPECT_EQ(folder.error, EISDIR);
    EXPECT_EQ(folder.describe(), "cannot read " + root.file("folder") + ": Is a directory");
}

TEST(Files, AppendWholeKeepsConcurrentLinesWholeAndRefusesLinks)
{
    TempRoot root(false);
    const std::string log = root.file("actions.log");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&log, t] {
            // "writer " plus one digit is 8 characters, then 300 dots and a newline: 309 bytes, or
            // 308 once getline strips the newline.
            const std::string line = "writer " + std::to_string(t) + std::string(300, '.') + "\n";
            for (int i = 0; i < 100; ++i) EXPECT_TRUE(kavri::appendWhole(log, line).ok());
        });
    for (std::thread& writer : writers) writer.join();
    std::istringstream lines(root.readFile("actions.log"));
    std::string line;
    size_t count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // A line that another writer broke into would have a different length.
        EXPECT_EQ(line.size(), 308u) << line;
    }
    // 4 writers times 100 lines each.
    EXPECT_EQ(count, 400u);

    ASSERT_TRUE(root.writeFile("victim", "keep"));
    ASSERT_EQ(::symlink(root.file("victim").c_str(), root.file("link.log").c_str()), 0);
    const FileResult linked = kavri::appendWhole(root.file("link.log"), "x\n");
    EXPECT_EQ(linked.failedStep, FileStep::Open);
    // A symbolic link at the log path fails the open step with ELOOP, and the link's target keeps
    // its content.
    EXPECT_EQ(linked.error, ELOOP);
    EXPECT_EQ(root.readFile("victim"), "keep");
}

}  // namespace
