/*
 * Tests the KavriFSUtils singleton against a temporary root. It covers reads and writes with their
 * logged lines, creation and deletion, a suffix walk whose position is kept between calls,
 * recursive folder creation, name search by entry type, recursive removals and how they handle
 * failures, filesystem space text, and the has_suffix rule.
 */
#include "host_utils/kavri_fs_utils.h"

#include "testsupport/file_size_limit.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kavri::testsupport::readWholeFile;
using kavri::testsupport::writeWholeFile;

class FsUtils : public ::testing::Test {
protected:
    // A raw pointer to the singleton; CleanupMakesAFreshObject reassigns it after cleanup.
    KavriFSUtils* m_fs = KavriFSUtils::getInstance();
    kavri::testsupport::TempRoot m_root;

    std::string at(const std::string& relative) const { return m_root.file(relative); }
};

TEST_F(FsUtils, PartialBufferReadIsLoggedAndSucceeds)
{
    writeWholeFile(at("data.bin"), "abcdefghijklmnopqrstuvwxy");
    char buffer[10] = {};
    EXPECT_TRUE(m_fs->readBufferFromFile(at("data.bin").c_str(), buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
    // The logged pair is buffer size over file length, 10 of 25. The call still returns true after
    // filling the buffer.
    EXPECT_TRUE(m_root.logged("[KavriFSUtils::readBufferFromFile] buffer too small (10/25). partial reading"));

    char whole[40] = {};
    EXPECT_TRUE(m_fs->readBufferFromFile(at("data.bin").c_str(), whole, sizeof whole));
    // The buffer was zeroed, so the 25 bytes read are followed by a NUL.
    EXPECT_STREQ(whole, "abcdefghijklmnopqrstuvwxy");
    EXPECT_EQ(m_fs->getFileLen(at("data.bin").c_str()), 25u);

    EXPECT_FALSE(m_fs->readBufferFromFile(at("missing").c_str(), buffer, sizeof buffer));
    EXPECT_TRUE(m_root.logged("[KavriFSUtils::readBufferFromFile] Failed to open " + at("missing") + " file"));
    // A missing file reports length 0.
    EXPECT_EQ(m_fs->getFileLen(at("missing").c_str()), 0u);
    fs::create_directory(at("folder"));
    EXPECT_FALSE(m_fs->readBufferFromFile(at("folder").c_str(), buffer, sizeof buffer));
}

TEST_F(FsUtils, TextFileReadKeepsTheLastPieceOfALongFile)
{
    std::string text;
    for (int i = 0; i < 600; ++i) text += static_cast<char>('a' + i % 26);
    writeWholeFile(at("long.txt"), text);
    char line[KAVRI_TXT_LINE_BUFFER];
    EXPECT_TRUE(m_fs->readTxtLineToFile(at("long.txt").c_str(), line));
    // Of the 600 characters written, the last 89 come back, starting at offset 511: 600 - 511 =
    // 89.
    EXPECT_EQ(std::string(line), text.substr(511));
    EXPECT_EQ(std::strlen(line), 89u);

    writeWholeFile(at("short.txt"), "1.2.3");
    EXPECT_TRUE(m_fs->readTxtLineToFile(at("short.txt").c_str(), line));
    EXPECT_STREQ(line, "1.2.3");
    EXPECT_TRUE(m_root.logged("[KavriFSUtils::readTxtLineToFile] The file data is 1.2.3"));

    writeWholeFile(at("empty.txt"), "");
    std::strcpy(line, "unchanged");
    // An empty file returns true and leaves the buffer untouched.
    EXPECT_TRUE(m_fs->readTxtLineToFile(at("empty.txt").c_str(), line));
    EXPECT_STREQ(line, "unchanged");

    EXPECT_FALSE(m_fs->readTxtLineToFile(at("missing.txt").c_str(), line));
}

TEST_F(FsUtils, WritesReplaceTheFileWhole)
{
    writeWholeFile(at("mark.txt"), "a much longer old text");
    // The old text is longer, so "v2" alone in the file shows the write replaced it rather than
    // writing over its start.
    EXPECT_TRUE(m_fs->writeTxtLineToFile(at("mark.txt").c_str(), "v2"));
    EXPECT_EQ(readWholeFile(at("mark.txt")), "v2");
    EXPECT_TRUE(m_root.logged("[KavriFSUtils::writeTxtLineToFile] file " + at("mark.txt") + " is closed OK"));

    const char bytes[] = {1, 0, 2, 0, 3};
    // Bytes with embedded zeros are written by size, not as a string.
    EXPECT_TRUE(m_fs->saveBufferToFile(at("blob.bin").c_str(), bytes, sizeof bytes));
    EXPECT_EQ(readWholeFile(at("blob.bin")), std::string(bytes, sizeof bytes));

    EXPECT_FALSE(m_fs->writeTxtLineToFile(at("none/mark.txt").c_str(), "x"));
    EXPECT_TRUE(
        m_root.loggedLine("[KavriFSUtils::writeTxtLineToFile] Failed to open " + at("none/mark.txt") + " file"));
    EXPECT_FALSE(m_fs->saveBufferToFile(at("none/blob.bin").c_str(), bytes, sizeof bytes));
    EXPECT_TRUE(m_root.loggedLine("[KavriFSUtils::saveBufferToFile] Failed to open " + at("none/blob.bin") + " file"));
}

TEST_F(FsUtils, ShortWriteKeepsTheOldFile)
{
    writeWholeFile(at("blob.bin"), "old");
    const std::string big(8192, 'x');
    bool saved;
    {
        // 8192 bytes cannot fit under the 1000-byte limit, so the save fails and the old content
        // stays.
        kavri::testsupport::FileSizeLimit limit(1000);
        saved = m_fs->saveBufferToFile(at("blob.bin").c_str(), big.data(), big.size());
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(readWholeFile(at("blob.bin")), "old");
    EXPECT_TRUE(m_root.loggedLine("[KavriFSUtils::saveBufferToFile] Failed to write buffer to file"));
}

TEST_F(FsUtils, CreateExistsAndDelete)
{
    writeWholeFile(at("f.txt"), "content");
    // An existing file is truncated to empty.
    EXPECT_TRUE(m_fs->createFileName(at("f.txt").c_str()));
    EXPECT_EQ(readWholeFile(at("f.txt")), "");
    EXPECT_TRUE(m_fs->ifFileExists(at("f.txt").c_str()));
    // A folder counts as existing.
    EXPECT_TRUE(m_fs->ifFileExists(m_root.path().c_str()));
    EXPECT_FALSE(m_fs->ifFileExists(nullptr));
    EXPECT_TRUE(m_root.logged("[KavriFSUtils::ifFileExists] invalid filename!"));
    EXPECT_FALSE(m_fs->createFileName(at("none/f.txt").c_str()));

    fs::create_directories(at("full/inner"));
    // A non-empty folder is not deleted, but the empty inner folder and a file are.
    EXPECT_FALSE(m_fs->delete_file(at("full").c_str()));
    EXPECT_TRUE(m_fs->delete_file(at("full/inner").c_str()));
    EXPECT_TRUE(m_fs->delete_file(at("f.txt").c_str()));
    EXPECT_FALSE(m_fs->ifFileExists(at("f.txt").c_str()));
}

TEST_F(FsUtils, SuffixWalkSkipsHiddenNamesAndStartsOverAfterTheEnd)
{
    fs::create_directory(at("lists"));
    writeWholeFile(at("lists/a.flist"), "abc");
    writeWholeFile(at("lists/.b.flist"), "hidden");
    writeWholeFile(at("lists/c.txt"), "other");
    const std::string folder = at("lists");
    // A nonzero last argument starts a new walk, and 0 continues it. The hidden ".b.flist" and
    // c.txt are skipped. Each result is the name, " \t", the size and " bytes,".
    const char* first = m_fs->get_next_file_with_suffix(folder.c_str(), ".flist", 1);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "a.flist \t3 bytes,");
    // After the last match the walk returns null once, and the next call with 0 starts over from
    // the first name.
    EXPECT_EQ(m_fs->get_next_file_with_suffix(folder.c_str(), ".flist", 0), nullptr);
    const char* again = m_fs->get_next_file_with_suffix(folder.c_str(), ".flist", 0);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again, "a.flist \t3 bytes,");
    EXPECT_EQ(m_fs->get_next_file_with_suffix(at("missing").c_str(), ".flist", 1), nullptr);
}

TEST_F(FsUtils, MkdirRecursive)
{
    const std::string path = at("a/b/");
    EXPECT_TRUE(m_fs->mkdir_recursive(path.c_str(), 0755));
    EXPECT_TRUE(fs::is_directory(at("a")));
    EXPECT_TRUE(fs::is_directory(at("a/b")));
    // A second call on existing folders still succeeds, and the trailing slash is accepted.
    EXPECT_TRUE(m_fs->mkdir_recursive(path.c_str(), 0755));

    errno = 0;
    EXPECT_FALSE(m_fs->mkdir_recursive("", 0755));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(m_fs->mkdir_recursive(nullptr, 0755));

    writeWholeFile(at("file"), "x");
    // A path that runs through a regular file cannot be created.
    EXPECT_FALSE(m_fs->mkdir_recursive(at("file/sub").c_str(), 0755));

    // Longer than any fixed path buffer the folders might have been cut to.
    const std::string deep = at(std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f'));
    // Each part is 200 characters, over 600 in all, and every level is created.
    EXPECT_TRUE(m_fs->mkdir_recursive(deep.c_str(), 0700));
    EXPECT_TRUE(fs::is_directory(deep));
}

TEST_F(FsUtils, FindFirstFileContainingHonoursTheEntryType)
{
    fs::create_directory(at("stage"));
    writeWholeFile(at("stage/zrx_module_1.2.3.tar.gz"), "archive");
    fs::create_directory(at("stage/zrx_module_dir"));
    const std::string folder = at("stage");
    char out[1024];

    EXPECT_TRUE(m_fs->findFirstFileContaining(folder.c_str(), "zrx_module", out, sizeof out, FS_FIND_DIR));
    EXPECT_EQ(std::string(out), folder + "/zrx_module_dir");
    EXPECT_TRUE(m_fs->findFirstFileContaining(folder.c_str(), "zrx_module", out, sizeof out, FS_FIND_FILE));
    EXPECT_EQ(std::string(out), folder + "/zrx_module_1.2.3.tar.gz");
    // The value 7 is none of the named kinds, yet the tar.gz file is still found.
    EXPECT_TRUE(m_fs->findFirstFileContaining(folder.c_str(), "tar.gz", out, sizeof out, static_cast<eFsFind_t>(7)));
    EXPECT_FALSE(m_fs->findFirstFileContaining(folder.c_str(), "ZRX", out, sizeof out, FS_FIND_ANY));
    // Matching is case-sensitive, and a failed search leaves out as an empty string.
    EXPECT_STREQ(out, "");

    // A zero-sized output is refused before the folder is opened.
    EXPECT_FALSE(m_fs->findFirstFileContaining(at("missing").c_str(), "x", out, 0, FS_FIND_ANY));
    EXPECT_FALSE(m_root.logged("opendir failed"));
    EXPECT_FALSE(m_fs->findFirstFileContaining(at("missing").c_str(), "x", out, sizeof out, FS_FIND_ANY));
    EXPECT_TRUE(m_root.logged("[KavriFSUtils::findFirstFileContaining] opendir failed: No such file or directory"));

    // A path that does not fit is refused rather than cut to another name.
    char small[16];
    EXPECT_FALSE(m_fs->findFirstFileContaining(folder.c_str(), "tar.gz", small, sizeof small, FS_FIND_FILE));
    EXPECT_TRUE(m_root.logged("does not fit in 16 bytes"));
}

TEST_F(FsUtils, DeleteFilesInDirRemovesLinksButNotTheirTargets)
{
    fs::create_directories(at("target/keep"));
    writeWholeFile(at("target/keep/file"), "x");
    fs::create_directories(at("upgrade/nested/deeper"));
    writeWholeFile(at("upgrade/nested/deeper/f"), "x");
    writeWholeFile(at("upgrade/top.txt"), "x");
    fs::create_directory_symlink(at("target"), at("upgrade/link"));

    // The folder itself stays, emptied at every depth. The link is removed, and the file in its
    // target is kept.
    EXPECT_EQ(m_fs->delete_files_in_dir(at("upgrade").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(at("upgrade")));
    EXPECT_TRUE(fs::is_empty(at("upgrade")));
    EXPECT_EQ(readWholeFile(at("target/keep/file")), "x");

    EXPECT_EQ(m_fs->delete_files_in_dir(at("missing").c_str()), -1);
    EXPECT_TRUE(m_root.loggedLine("Failed to open directory '" + at("missing") + "': No such file or directory"));
}

TEST_F(FsUtils, DeleteDirectoryRecursivelyKeepsEveryIgnoredEntry)
{
    fs::create_directories(at("tree/sub/deeper"));
    fs::create_directories(at("tree/gone/deeper"));
    writeWholeFile(at("tree/keep"), "1");
    writeWholeFile(at("tree/other"), "2");
    writeWholeFile(at("tree/sub/keep"), "3");
    writeWholeFile(at("tree/sub/other"), "4");
    writeWholeFile(at("tree/gone/deeper/other"), "5");

    // Every entry named keep survives at any depth. A folder still holding one cannot be removed
    // and is logged, while gone/, which holds none, is removed whole.
    m_fs->delete_directory_recursively(at("tree").c_str(), "keep");

    std::set<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(at("tree")))
        left.insert(fs::relative(entry.path(), at("tree")).string());
    EXPECT_EQ(left, (std::set<std::string>{"keep", "sub", "sub/keep"}));
    EXPECT_TRUE(m_root.logged("[KavriFSUtils::delete_directory_recursively] Error: Unable to remove directory " +
                              at("tree/sub")));
    EXPECT_TRUE(m_root.logged("skip the ignore file. not delete it keep"));
}

TEST_F(FsUtils, DeleteAllSuffixFilesGoesOnPastAFailure)
{
    fs::create_directories(at("lists/stuck.flist/inner"));
    writeWholeFile(at("lists/a.flist"), "1");
    writeWholeFile(at("lists/b.flist"), "2");
    writeWholeFile(at("lists/.hidden.flist"), "3");
    writeWholeFile(at("lists/c.plist"), "4");

    // stuck.flist is a non-empty folder and cannot be deleted, so the call returns false, yet
    // a.flist and b.flist are still deleted. Hidden names and other suffixes are left alone.
    EXPECT_FALSE(m_fs->delete_all_suffix_files(at("lists").c_str(), ".flist"));
    EXPECT_FALSE(fs::exists(at("lists/a.flist")));
    EXPECT_FALSE(fs::exists(at("lists/b.flist")));
    EXPECT_TRUE(fs::exists(at("lists/.hidden.flist")));
    EXPECT_TRUE(fs::exists(at("lists/c.plist")));
    EXPECT_TRUE(
        m_root.logged("[KavriFSUtils::delete_all_suffix_files] Failed to delete file " + at("lists/stuck.flist")));

    fs::remove_all(at("lists/stuck.flist"));
    EXPECT_TRUE(m_fs->delete_all_suffix_files(at("lists").c_str(), ".plist"));
    // A missing folder counts as nothing to delete.
    EXPECT_TRUE(m_fs->delete_all_suffix_files(at("missing").c_str(), ".plist"));
}

TEST_F(FsUtils, FilesystemInfoText)
{
    const char* info = m_fs->get_filesystem_info(m_root.path().c_str());
    ASSERT_NE(info, nullptr);
    // Both figures are plain decimal byte counts.
    EXPECT_TRUE(std::regex_match(info, std::regex("Total space: [0-9]+ bytes, Free space: [0-9]+ bytes")));
    // A missing path yields null rather than text.
    EXPECT_EQ(m_fs->get_filesystem_info(at("missing").c_str()), nullptr);
}

TEST_F(FsUtils, CleanupMakesAFreshObject)
{
    fs::create_directory(at("lists"));
    writeWholeFile(at("lists/a.flist"), "abc");
    writeWholeFile(at("lists/b.flist"), "abc");
    // Starting the walk consumes the first match and leaves the walk open.
    ASSERT_NE(m_fs->get_next_file_with_suffix(at("lists").c_str(), ".flist", 1), nullptr);
    KavriFSUtils::cleanup();  // closes the open walk
    // The old pointer is not used after cleanup. The new object's walk with 0 starts from the
    // beginning and finds both files.
    m_fs = KavriFSUtils::getInstance();
    int found = 0;
    for (const char* line = m_fs->get_next_file_with_suffix(at("lists").c_str(), ".flist", 0); line != nullptr;
         line = m_fs->get_next_file_with_suffix(at("lists").c_str(), ".flist", 0))
        ++found;
    EXPECT_EQ(found, 2);
}

TEST(HasSuffix, Table)
{
    struct Case {
        const char* name;
        const char* suffix;
        bool expected;
    };
    // Matching is case-sensitive and only at the very end. An empty suffix matches any name, and a
    // null name or null suffix never matches.
    const Case cases[] = {
        {"a.flist", ".flist", true},      {"a.FLIST", ".flist", false}, {".flist", ".flist", true},
        {"flist", ".flist", false},       {"a.flist", "", true},        {"", "", true},
        {"a.flist.bak", ".flist", false}, {nullptr, ".x", false},       {"x", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KavriFSUtils::has_suffix(c.name, c.suffix), c.expected)
            << (c.name ? c.name : "null") << " / " << (c.suffix ? c.suffix : "null");
}

}  // namespace
