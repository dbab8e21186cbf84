/*
 * Tests FSUtils against a fresh temporary folder per test, covering save through a temporary file
 * and a rename, whole-file reads, suffix listing and deletion, single-file deletion, filesystem
 * space, and the name helpers. Failures are injected by setting KAVRI_SIM_FAIL to a step name such
 * as "save:write" or "delete:b.plist", and the captured log is then checked for that step's
 * message. Most tests also compare the folder's full list of names, so a temporary file left
 * behind would show up. The fixture clears KAVRI_SIM_FAIL for each test and calls the FSUtils
 * cleanup after it.
 */
#include "bsp/fs_utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "sim_env/sim_fail.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

namespace {

using kavri::testsupport::folderNames;
using kavri::testsupport::modeOf;
using kavri::testsupport::readWholeFile;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;

// Adapts a std::string to saveBufferToFile; the length is narrowed to uint32_t, which is enough
// for these small test texts.
bool save(const std::string& path, const std::string& text)
{
    return FSUtils::saveBufferToFile(path, text.data(), static_cast<uint32_t>(text.size()));
}

class FSUtilsTest : public ::testing::Test {
protected:
    // A failed assertion in SetUp stops the test, so no test body runs without its temporary
    // folder.
    void SetUp() override { ASSERT_TRUE(m_root.valid()); }
    // The FSUtils instance is shared by every test, so its cleanup runs after each one.
    void TearDown() override { FSUtils::getInstance()->cleanup(); }
    std::string file(const std::string& name) const { return m_root.file(name); }

    TempRoot m_root{false};
    // Holds KAVRI_SIM_FAIL cleared for the whole test, so a value set outside cannot inject
    // failures into tests that expect none.
    ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
    LogCapture m_log;
};

TEST_F(FSUtilsTest, SaveCreatesANewFileWithDefaultPermissionsAndLeavesNoTemporaryFile)
{
    // A umask of 027 takes away group write and every bit for others, so a new file created with
    // read and write for everyone ends at 0640. The old mask is put back before the first
    // assertion, so a failing assertion cannot leave it changed.
    const mode_t old = ::umask(027);
    const bool saved = save(file("new.flist"), "abc");
    ::umask(old);
    ASSERT_TRUE(saved);
    EXPECT_EQ(readWholeFile(file("new.flist")), "abc");
    EXPECT_EQ(modeOf(file("new.flist")), 0640u);
    // Only the target name is left, so the temporary file was either renamed into place or
    // removed.
    EXPECT_EQ(folderNames(m_root.path()), std::set<std::string>{"new.flist"});
}

TEST_F(FSUtilsTest, SaveOverAnExistingFileKeepsItsModeOwnerAndGroup)
{
    ASSERT_TRUE(m_root.writeFile("cfg.txt", "old", 0604));
    // Giving a file to other owner and group ids needs root; otherwise only the mode is checked.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(file("cfg.txt").c_str(), 1234, 5678), 0);
    }

    ASSERT_TRUE(save(file("cfg.txt"), "new content"));
    EXPECT_EQ(readWholeFile(file("cfg.txt")), "new content");
    EXPECT_EQ(modeOf(file("cfg.txt")), 0604u);
    if (root) {
        struct stat st {};
        ASSERT_EQ(::stat(file("cfg.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
    EXPECT_EQ(folderNames(m_root.path()), std::set<std::string>{"cfg.txt"});
}

TEST_F(FSUtilsTest, SaveOfNothingGivesAnEmptyFileAndNullArgumentsAreRefused)
{
    ASSERT_TRUE(save(file("empty"), ""));
    EXPECT_TRUE(m_root.exists("empty"));
    EXPECT_EQ(readWholeFile(file("empty")), "");

    // A null buffer with a nonzero length, or an empty path, is refused before any file is
    // created.
    EXPECT_FALSE(FSUtils::saveBufferToFile(file("x"), nullptr, 3));
    EXPECT_FALSE(FSUtils::saveBufferToFile("", "abc", 3));
    EXPECT_TRUE(m_log.contains("saveBufferToFile: invalid argument"));
    EXPECT_FALSE(m_root.exists("x"));
}

// A failure at any step before the rename leaves the previous file as it was and removes
// the temporary file.
struct FailedStep {
    const char* failure;  // KAVRI_SIM_FAIL
    // Log text that the failing step must leave behind.
    const char* message;
};

class SaveFailureTest : public FSUtilsTest, public ::testing::WithParamInterface<FailedStep> {};

TEST_P(SaveFailureTest, KeepsThePreviousFileAndLeavesNothingBehind)
{
    ASSERT_TRUE(m_root.writeFile("setup_db_stash.txt", "previous"));
    // The failure is set only inside this test body and is restored when `fail` goes out of scope.
    const ScopedEnv fail("KAVRI_SIM_FAIL", GetParam().failure);
    EXPECT_FALSE(save(file("setup_db_stash.txt"), "replacement"));
    EXPECT_EQ(readWholeFile(file("setup_db_stash.txt")), "previous");
    EXPECT_EQ(folderNames(m_root.path()), std::set<std::string>{"setup_db_stash.txt"});
    EXPECT_TRUE(m_log.contains(GetParam().message)) << m_log.text();
}

// Each value fails one step of a save, from creating the temporary file to the final rename.
INSTANTIATE_TEST_SUITE_P(Steps, SaveFailureTest,
                         ::testing::Values(FailedStep{"save:create", "Failed to open"},
                                           FailedStep{"save:write", "Failed to write buffer to"},
                                           FailedStep{"save:chmod", "fchmod failed for"},
                                           FailedStep{"save:chown", "fchown failed for"},
                                           FailedStep{"save:fsync", "fsync failed for"},
                                           FailedStep{"save:close", "fclose failed for"},
                                           FailedStep{"save:rename", "Atomic rename failed from"}));

// After the rename, a failure to open the folder still counts as a success, while a failed folder
// fsync makes the save return false even though the new content is already in place.
TEST_F(FSUtilsTest, FolderSyncDecidesTheResultAfterTheRename)
{
    ASSERT_TRUE(m_root.writeFile("a.txt", "old"));
    {
        // This inner scope removes the first failure setting before the second one is set.
        const ScopedEnv fail("KAVRI_SIM_FAIL", "save:folder-open");
        EXPECT_TRUE(save(file("a.txt"), "new 1"));
    }
    EXPECT_EQ(readWholeFile(file("a.txt")), "new 1");

    const ScopedEnv fail("KAVRI_SIM_FAIL", "save:folder-fsync");
    EXPECT_FALSE(save(file("a.txt"), "new 2"));
    EXPECT_EQ(readWholeFile(file("a.txt")), "new 2");
    EXPECT_TRUE(m_log.contains("fsync failed for directory " + m_root.path()));
    EXPECT_EQ(folderNames(m_root.path()), std::set<std::string>{"a.txt"});
}

// Counted in this process: only the second save fails, with the errno asked for.
TEST_F(FSUtilsTest, AFailureAskedForOneSaveHitsOnlyThatSave)
{
    // Resetting the counts makes "2" mean the second save in this test; the setting reads as step,
    // which call, and the errno to report.
    kavri::resetSimFailureCounts("save");
    const ScopedEnv fail("KAVRI_SIM_FAIL", "save:write:2:28");
    EXPECT_TRUE(save(file("a.txt"), "1"));
    EXPECT_FALSE(save(file("a.txt"), "2"));
    EXPECT_TRUE(save(file("a.txt"), "3"));
    EXPECT_EQ(readWholeFile(file("a.txt")), "3");
    EXPECT_TRUE(m_log.contains("Failed to write buffer to")) << m_log.text();
}

// Saving over a folder fails only at the rename and leaves the folder's contents alone, while
// saving below a plain file fails at open.
TEST_F(FSUtilsTest, SaveOverAFolderOrIntoAFileFailsWithoutDamage)
{
    ASSERT_TRUE(m_root.writeFile("target/inside", "keep"));
    EXPECT_FALSE(save(file("target"), "text"));
    EXPECT_EQ(readWholeFile(file("target/inside")), "keep");
    EXPECT_TRUE(m_log.contains("Atomic rename failed from"));

    ASSERT_TRUE(m_root.writeFile("plain", "file"));
    EXPECT_FALSE(save(file("plain/child"), "text"));
    EXPECT_TRUE(m_log.contains("Failed to open"));
    EXPECT_EQ(folderNames(m_root.path()), (std::set<std::string>{"plain", "target"}));
}

TEST_F(FSUtilsTest, ALeftoverOrPlantedTemporaryNameIsNeverWrittenThrough)
{
    // A crash of an older writer or a planted link at the obvious temporary name.
    ASSERT_TRUE(m_root.writeFile("victim", "untouched"));
    // A link at the name "<target>.tmp" points to another file. The save must succeed without
    // writing through that link, so the victim keeps its text.
    ASSERT_EQ(::symlink(file("victim").c_str(), file("cfg.txt.tmp").c_str()), 0);
    ASSERT_TRUE(save(file("cfg.txt"), "data"));
    EXPECT_EQ(readWholeFile(file("cfg.txt")), "data");
    EXPECT_EQ(readWholeFile(file("victim")), "untouched");
}

// Two threads each save 30 times, using 8192 bytes of a single letter. The file must end up
// holding all of one text, never a mix, and no temporary name may be left, so concurrent saves
// must not share a temporary file.
TEST_F(FSUtilsTest, ConcurrentSavesEachReplaceTheWholeFile)
{
    const std::string a(8192, 'a');
    const std::string b(8192, 'b');
    std::thread other([&] {
        for (int i = 0; i < 30; ++i) EXPECT_TRUE(save(file("shared"), b));
    });
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(save(file("shared"), a));
    other.join();
    const std::string content = readWholeFile(file("shared"));
    EXPECT_TRUE(content == a || content == b);
    EXPECT_EQ(folderNames(m_root.path()), std::set<std::string>{"shared"});
}

struct ReadCase {
    const char* name;
    const char* content;  // null: no such file; "/": a folder
    uint32_t bufferSize;
    bool ok;
    const char* message;
};

// A read succeeds only when the whole file fits in the buffer. For example, 9 bytes into a buffer
// of 8 fails and logs "(8/9)", which gives the buffer size and then the file length.
TEST_F(FSUtilsTest, ReadBufferFromFileReadsOnlyWholeFiles)
{
    const ReadCase cases[] = {
        {"shorter", "abc", 8, true, nullptr},
        {"exact", "abcdefgh", 8, true, nullptr},
        {"longer", "abcdefghi", 8, false, "buffer too small (8/9)"},
        {"empty", "", 0, true, nullptr},
        {"missing", nullptr, 8, false, "Failed to open"},
        {"folder", "/", 8, false, "Failed to open"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.content && std::string(c.content) == "/") {
            ASSERT_TRUE(m_root.makeFolder(c.name));
        } else if (c.content) {
            ASSERT_TRUE(m_root.writeFile(c.name, c.content));
        }
        // One extra byte holding '#' sits past bufferSize, so any write beyond the given size is
        // caught.
        std::vector<char> buffer(c.bufferSize + 1, '#');
        EXPECT_EQ(FSUtils::readBufferFromFile(file(c.name), buffer.data(), c.bufferSize), c.ok);
        if (c.ok) {
            // Only the file's length is compared, since a shorter file leaves the rest of the
            // buffer untouched.
            EXPECT_EQ(std::string(buffer.data(), std::strlen(c.content)), c.content);
        }
        EXPECT_EQ(buffer[c.bufferSize], '#');  // nothing past the buffer
        if (c.message) {
            EXPECT_TRUE(m_log.contains(c.message)) << m_log.text();
        }
        const bool isFile = c.content && std::string(c.content) != "/";
        // getFileLen gives 0 both for a missing path and for a folder.
        EXPECT_EQ(FSUtils::getFileLen(file(c.name)), isFile ? std::strlen(c.content) : 0u);
    }
}

// Only visible regular files whose names end in exactly ".flist" are listed, each as "name \tN
// bytes,". A folder is skipped, and a dangling link is skipped with a log line.
TEST_F(FSUtilsTest, SuffixListingShowsVisibleRegularFilesWithTheSuffixOnce)
{
    for (const char* name : {"a.flist", "b.flist", ".hidden.flist", "x.flist.bak", "c.plist"})
        ASSERT_TRUE(m_root.writeFile(name, "12345"));
    ASSERT_TRUE(m_root.writeFile("zero.flist", ""));
    ASSERT_TRUE(m_root.makeFolder("folder.flist"));
    ASSERT_EQ(::symlink(file("gone").c_str(), file("dangling.flist").c_str()), 0);

    FSUtils* fs = FSUtils::getInstance();
    std::vector<std::string> listed;
    // restart is true only on the first call; the listing ends when an empty result comes back.
    for (bool restart = true;; restart = false) {
        auto entry = fs->get_next_file_with_suffix(m_root.path(), ".flist", restart);
        if (!entry) break;
        listed.push_back(*entry);
    }
    // Entries are sorted because the order in which a folder is read is not fixed.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"a.flist \t5 bytes,", "b.flist \t5 bytes,", "zero.flist \t0 bytes,"}));
    EXPECT_TRUE(m_log.contains("couldn't get " + file("dangling.flist") + " size"));

    // The listing closed at its end, so the next call starts again; restart drops a listing
    // in progress.
    ASSERT_TRUE(fs->get_next_file_with_suffix(m_root.path(), ".flist", false));
    std::set<std::string> again;
    for (bool restart = true;; restart = false) {
        auto entry = fs->get_next_file_with_suffix(m_root.path(), ".flist", restart);
        if (!entry) break;
        again.insert(*entry);
    }
    // A restart lists all three files again.
    EXPECT_EQ(again.size(), 3u);

    // A folder that does not exist yields no entry at all.
    EXPECT_FALSE(fs->get_next_file_with_suffix(file("absent"), ".flist", true));
}

TEST_F(FSUtilsTest, DeleteAllSuffixFilesRemovesExactlyTheListedFiles)
{
    for (const char* name : {"a.plist", "b.plist", ".hidden.plist", "a.plist.bak", "c.flist"})
        ASSERT_TRUE(m_root.writeFile(name, "x"));
    ASSERT_TRUE(m_root.writeFile("folder.plist/inside", "x"));

    // Deletion follows the same rule as the listing, so hidden names, ".bak" names, other suffixes
    // and folders stay.
    EXPECT_TRUE(FSUtils::delete_all_suffix_files(m_root.path(), ".plist"));
    EXPECT_EQ(folderNames(m_root.path()),
              (std::set<std::string>{".hidden.plist", "a.plist.bak", "c.flist", "folder.plist"}));
    // Finding nothing to remove still counts as success; only a folder that cannot be read returns
    // false.
    EXPECT_TRUE(FSUtils::delete_all_suffix_files(m_root.path(), ".plist"));  // nothing left to remove
    EXPECT_FALSE(FSUtils::delete_all_suffix_files(file("absent"), ".plist"));
}

TEST_F(FSUtilsTest, AFailingRemovalIsTriedOnceAndTheOthersStillGo)
{
    for (const char* name : {"a.plist", "b.plist", "c.plist", "keep.flist"}) ASSERT_TRUE(m_root.writeFile(name, "x"));
    // Only the removal of b.plist is made to fail.
    const ScopedEnv fail("KAVRI_SIM_FAIL", "delete:b.plist");

    // The failure makes the call return false, yet the other matching files are still removed and
    // the file with another suffix stays.
    EXPECT_FALSE(FSUtils::delete_all_suffix_files(m_root.path(), ".plist"));
    EXPECT_EQ(folderNames(m_root.path()), (std::set<std::string>{"b.plist", "keep.flist"}));
    EXPECT_TRUE(m_log.contains("Failed to delete " + file("b.plist"))) << m_log.text();

    // errno is cleared so the check sees only the value set by delete_file, which is the injected
    // EACCES.
    errno = 0;
    EXPECT_FALSE(FSUtils::delete_file(file("b.plist")));
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(FSUtils::delete_file(file("keep.flist")));
    EXPECT_EQ(folderNames(m_root.path()), std::set<std::string>{"b.plist"});
}

TEST_F(FSUtilsTest, DeleteFileRemovesFilesButNeverFolders)
{
    ASSERT_TRUE(m_root.writeFile("one.clist", "x"));
    ASSERT_TRUE(m_root.makeFolder("dir.clist"));
    EXPECT_TRUE(FSUtils::delete_file(file("one.clist")));
    EXPECT_FALSE(m_root.exists("one.clist"));
    // Deleting a name that is already gone returns false, and so does deleting a folder.
    EXPECT_FALSE(FSUtils::delete_file(file("one.clist")));
    EXPECT_FALSE(FSUtils::delete_file(file("dir.clist")));
    EXPECT_TRUE(m_root.exists("dir.clist"));
}

TEST_F(FSUtilsTest, FilesystemInfoGivesTotalAndFreeSpace)
{
    auto info = FSUtils::get_filesystem_info(m_root.path());
    ASSERT_TRUE(info);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*info, m, std::regex("Total space: ([0-9]+) bytes, Free space: ([0-9]+) bytes")))
        << *info;
    // Free space can never be more than total space. A missing path yields no text.
    EXPECT_LE(std::stoull(m[2]), std::stoull(m[1]));
    EXPECT_FALSE(FSUtils::get_filesystem_info(file("absent/deeper")));
}

TEST(FSUtilsNames, SuffixAndFileNameRules)
{
    struct {
        const char* s;
        const char* suffix;
        bool expected;
    } suffixes[] = {{"a.flist", ".flist", true},      {".flist", ".flist", true},   {"flist", ".flist", false},
                    {"a.flist.bak", ".flist", false}, {"a.FLIST", ".flist", false}, {"abc", "", true}};
    // has_suffix needs an exact, case-sensitive match at the end of the name, and an empty suffix
    // matches any name.
    for (const auto& c : suffixes) EXPECT_EQ(FSUtils::has_suffix(c.s, c.suffix), c.expected) << c.s << " " << c.suffix;

    struct {
        const char* path;
        const char* name;
    } names[] = {{"a/b\\c", "c"}, {"a\\b/c", "c"}, {"plain", "plain"}, {"/dir/", ""}, {"/x/y.flist", "y.flist"}};
    // extract_filename splits at both '/' and '\\', and a path ending in a separator gives an
    // empty name.
    for (const auto& c : names) EXPECT_EQ(FSUtils::extract_filename(c.path), c.name) << c.path;
}

}  // namespace
