/*
 * Tests the atomic replacement, each test in its own temporary folder. An injected fault at each
 * step before the rename must leave the old content and no temporary. A fault after the rename
 * must still leave the new content. Permission bits, a link at the target, a failing writer and a
 * missing folder are also checked. The helpers list a folder's names, read a file's permission
 * bits and write a string through the buffer overload.
 */
#include "sim_env/atomic_file.h"

#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

namespace {

using kavri::AtomicFileOptions;
using kavri::AtomicFileResult;
using kavri::AtomicFileStep;
using kavri::testsupport::readWholeFile;
using kavri::testsupport::TempRoot;

// The "." and ".." entries are skipped; a folder that cannot be opened gives an empty set.
std::set<std::string> folderNames(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (struct dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        ::closedir(d);
    }
    return names;
}

// Returns 0 when stat fails; stat follows links.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

AtomicFileResult write(const std::string& path, const std::string& text, const AtomicFileOptions& options = {})
{
    return kavri::writeFileAtomically(path, text.data(), text.size(), options);
}

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_root.valid()); }
    std::string file(const std::string& name) const { return m_root.file(name); }

    // SetUp checks that the root folder was created before any test uses it.
    TempRoot m_root{false};
};

// A failure at any step up to the rename leaves the old file and no temporary behind.
TEST_F(AtomicFileTest, AFailedStepLeavesTheTargetAndNoTemporary)
{
    // FolderOpen and FolderFsync are left out because they come after the rename. Both keep
    // options are set so that the Chmod and Chown steps actually run; otherwise the injected fault
    // would never fire. Chown here only restores the file's current owner.
    const AtomicFileStep steps[] = {AtomicFileStep::Write, AtomicFileStep::Chmod, AtomicFileStep::Chown,
                                    AtomicFileStep::Fsync, AtomicFileStep::Close, AtomicFileStep::Rename};
    for (AtomicFileStep failing : steps) {
        SCOPED_TRACE(static_cast<int>(failing));
        // The file is rewritten on every pass, so each step starts from "previous".
        ASSERT_TRUE(m_root.writeFile("cfg", "previous"));
        AtomicFileOptions options;
        options.keepExistingMode = true;
        options.keepExistingOwner = true;
        options.injectFault = [failing](AtomicFileStep step) { return step == failing; };
        const AtomicFileResult result = write(file("cfg"), "replacement", options);
        EXPECT_EQ(result.failedStep, failing);
        EXPECT_EQ(result.error, EIO);
        EXPECT_FALSE(result.replaced());
        EXPECT_EQ(readWholeFile(file("cfg")), "previous");
        // Only "cfg" remains, which shows the temporary was removed.
        EXPECT_EQ(folderNames(m_root.path()), std::set<std::string>{"cfg"});
    }
}

TEST_F(AtomicFileTest, AfterTheRenameOnlyAFailedFolderSyncIsReported)
{
    AtomicFileOptions options;
    // A folder that cannot be opened still counts as success, with no failure reported.
    options.injectFault = [](AtomicFileStep step) { return step == AtomicFileStep::FolderOpen; };
    EXPECT_TRUE(write(file("a"), "one", options).ok());
    EXPECT_EQ(readWholeFile(file("a")), "one");

    options.injectFault = [](AtomicFileStep step) { return step == AtomicFileStep::FolderFsync; };
    const AtomicFileResult result = write(file("a"), "two", options);
    EXPECT_EQ(result.failedStep, AtomicFileStep::FolderFsync);
    EXPECT_TRUE(result.replaced());
    EXPECT_EQ(result.folder, m_root.path());
    EXPECT_EQ(readWholeFile(file("a")), "two");
    EXPECT_EQ(folderNames(m_root.path()), std::set<std::string>{"a"});
}

TEST_F(AtomicFileTest, PermissionBitsOfTheNewFile)
{
    // With umask 027 the default 0666 becomes 0640. The exact 0644 ignores the umask. "kept" takes
    // 0604 from the old file, and "fresh" has no old file, so it falls back to the exact 0644.
    const mode_t oldMask = ::umask(027);
    ASSERT_TRUE(write(file("default"), "x").ok());
    AtomicFileOptions exact;
    exact.mode = 0644;
    exact.exactMode = true;
    ASSERT_TRUE(write(file("exact"), "x", exact).ok());
    ASSERT_TRUE(m_root.writeFile("kept", "old", 0604));
    AtomicFileOptions keep = exact;
    keep.keepExistingMode = true;
    ASSERT_TRUE(write(file("kept"), "new", keep).ok());
    ASSERT_TRUE(write(file("fresh"), "new", keep).ok());
    ::umask(oldMask);

    EXPECT_EQ(modeOf(file("default")), 0640u);
    EXPECT_EQ(modeOf(file("exact")), 0644u);
    EXPECT_EQ(modeOf(file("kept")), 0604u);
    EXPECT_EQ(modeOf(file("fresh")), 0644u);
}

TEST_F(AtomicFileTest, ALinkAtTheTargetIsReplacedAndAPlantedTemporaryNeverWrittenThrough)
{
    ASSERT_TRUE(m_root.writeFile("victim", "untouched"));
    // Both "cfg" and "cfg.tmp" are links to "victim". lstat then shows that "cfg" itself became a
    // regular file, and "victim" still reads "untouched".
    ASSERT_EQ(::symlink(file("victim").c_str(), file("cfg").c_str()), 0);
    ASSERT_EQ(::symlink(file("victim").c_str(), file("cfg.tmp").c_str()), 0);
    ASSERT_TRUE(write(file("cfg"), "data").ok());
    struct stat st {};
    ASSERT_EQ(::lstat(file("cfg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readWholeFile(file("cfg")), "data");
    EXPECT_EQ(readWholeFile(file("victim")), "untouched");
}

TEST_F(AtomicFileTest, AWriterThatFailsOrAMissingFolderChangesNothing)
{
    ASSERT_TRUE(m_root.writeFile("cfg", "previous"));
    // The writer's own errno, ENOSPC, is reported as a Write failure.
    const AtomicFileResult failed = kavri::writeFileAtomically(file("cfg"), [](int) {
        errno = ENOSPC;
        return false;
    });
    EXPECT_EQ(failed.failedStep, AtomicFileStep::Write);
    EXPECT_EQ(failed.error, ENOSPC);
    EXPECT_EQ(readWholeFile(file("cfg")), "previous");

    // A missing folder makes open fail with ENOENT rather than EEXIST, so no new name is tried.
    const AtomicFileResult missing = write(file("none/cfg"), "x");
    EXPECT_EQ(missing.failedStep, AtomicFileStep::Create);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_EQ(write("", "x").failedStep, AtomicFileStep::Create);
    // None of the three failures leaves a temporary behind.
    EXPECT_EQ(folderNames(m_root.path()), std::set<std::string>{"cfg"});
}

}  // namespace
