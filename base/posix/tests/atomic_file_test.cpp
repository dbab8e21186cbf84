/*
 * Tests replaceFile and updateFile, which write a new version of a file through a temporary and a
 * rename. Faults are injected per step through ReplaceOptions::injectFault. Each test then checks
 * the FileResult, the target's content and the names left in a fresh temporary folder. Further
 * cases cover permission bits, symbolic links at the target and lock paths, merging into existing
 * content, a side lock shared by forked processes, and mapping temporary names back to their
 * targets.
 */
#include "posix/atomic_file.h"

#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using kavri::FileResult;
using kavri::FileStep;
using kavri::ReplaceOptions;
using kavri::testsupport::folderNames;
using kavri::testsupport::modeOf;
using kavri::testsupport::readWholeFile;
using kavri::testsupport::TempRoot;

// Wraps the buffer form of replaceFile so each test can pass a string.
FileResult write(const std::string& path, const std::string& text, const ReplaceOptions& options = {})
{
    return kavri::replaceFile(path, text.data(), text.size(), options);
}

// Fails one step with EIO.
std::function<int(FileStep)> failing(FileStep which)
{
    // The returned errno is injected at the matching step; 0 lets every other step run normally.
    return [which](FileStep step) { return step == which ? EIO : 0; };
}

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_root.valid()); }
    std::string file(const std::string& name) const { return m_root.file(name); }

    // The fixture, and so its TempRoot, is made anew for each test; SetUp stops the test when the
    // folder could not be made.
    TempRoot m_root{false};
};

// A failure at any step up to the rename leaves the old file and no temporary behind.
TEST_F(AtomicFileTest, AFailedStepLeavesTheTargetAndNoTemporary)
{
    // FolderOpen and FolderFsync are left out because they come after the rename; the next test
    // covers them.
    const FileStep steps[] = {FileStep::Create, FileStep::Write, FileStep::Chmod, FileStep::Chown,
                              FileStep::Fsync,  FileStep::Close, FileStep::Rename};
    for (FileStep step : steps) {
        SCOPED_TRACE(kavri::fileStepName(step));
        // The target is rewritten each round, so every step starts from the same "previous"
        // content.
        ASSERT_TRUE(m_root.writeFile("cfg", "previous"));
        ReplaceOptions options;
        // Both keep options are set for every step in the list, including Chmod and Chown.
        options.keepExistingMode = true;
        options.keepExistingOwner = true;
        options.injectFault = failing(step);
        const FileResult result = write(file("cfg"), "replacement", options);
        EXPECT_EQ(result.failedStep, step);
        EXPECT_EQ(result.error, EIO);
        EXPECT_FALSE(result.replaced());
        EXPECT_EQ(readWholeFile(file("cfg")), "previous");
        // Only the target's name may remain, so no failed step leaves a temporary behind.
        EXPECT_EQ(folderNames(m_root.path()), std::set<std::string>{"cfg"});
    }
}

TEST_F(AtomicFileTest, AfterTheRenameOnlyAFailedFolderSyncIsReported)
{
    ReplaceOptions options;
    options.injectFault = failing(FileStep::FolderOpen);
    // A FolderOpen fault still counts as ok(), so a folder that cannot be opened for syncing is
    // not reported.
    EXPECT_TRUE(write(file("a"), "one", options).ok());
    EXPECT_EQ(readWholeFile(file("a")), "one");

    options.injectFault = failing(FileStep::FolderFsync);
    const FileResult result = write(file("a"), "two", options);
    EXPECT_EQ(result.failedStep, FileStep::FolderFsync);
    // replaced() and a failedStep can both hold: the new content is in place, though its folder
    // entry may not be durable yet.
    EXPECT_TRUE(result.replaced());
    EXPECT_EQ(result.folder, m_root.path());
    EXPECT_EQ(readWholeFile(file("a")), "two");
    EXPECT_EQ(folderNames(m_root.path()), std::set<std::string>{"a"});
}

TEST_F(AtomicFileTest, TheDescriptionNamesTheStepTheFileAndTheError)
{
    ReplaceOptions options;
    options.injectFault = failing(FileStep::Fsync);
    const FileResult fsync = write(file("cfg"), "x", options);
    // The temporary name starts with the target's folder, a dot, the name and ".tmp"; rfind at 0
    // checks only that prefix, as a varying tail follows.
    ASSERT_EQ(fsync.temporaryPath.rfind(file(".cfg.tmp"), 0), 0u) << fsync.temporaryPath;
    EXPECT_EQ(fsync.describe(), "cannot sync " + fsync.temporaryPath + ": Input/output error");
    options.injectFault = failing(FileStep::Rename);
    const FileResult rename = write(file("cfg"), "x", options);
    EXPECT_EQ(rename.describe(),
              "cannot rename " + rename.temporaryPath + " to " + file("cfg") + ": Input/output error");
    // A successful write describes as an empty string.
    EXPECT_EQ(write(file("cfg"), "x").describe(), "");
}

TEST_F(AtomicFileTest, TheTemporaryNameLeadsBackToItsTarget)
{
    ReplaceOptions options;
    options.injectFault = failing(FileStep::Rename);
    const FileResult failed = write(file("3_db_stash.txt"), "x", options);
    ASSERT_EQ(failed.failedStep, FileStep::Rename);
    const std::string name = failed.temporaryPath.substr(failed.temporaryPath.rfind('/') + 1);
    EXPECT_EQ(kavri::temporaryTargetName(name), "3_db_stash.txt") << name;
    EXPECT_EQ(kavri::temporaryTargetName(".x.tmpAbCd0123"), "x");
    // Judging by this list, temporaryTargetName accepts only a dot, a non-empty target name
    // without a slash, a lowercase ".tmp" and exactly eight letters or digits; each entry here
    // breaks one of these and maps to an empty result.
    for (const char* other : {"3_db_stash.txt", ".3_db_stash.txt.tmp", ".3_db_stash.txt.tmpAbCd012",
                              ".3_db_stash.txt.tmpAbCd012-", ".3_db_stash.txt.tmpAbCd01234",
                              "3_db_stash.txt.tmpAbCd0123", "..tmpAbCd0123", "a/.b.tmpAbCd0123", ".b.TMPAbCd0123"})
        EXPECT_EQ(kavri::temporaryTargetName(other), "") << other;
}

TEST_F(AtomicFileTest, PermissionBitsOfTheNewFile)
{
    // The 027 mask clears group write and all bits for others, which the default mode follows
    // while exactMode must ignore it.
    const mode_t oldMask = ::umask(027);
    ASSERT_TRUE(write(file("default"), "x").ok());
    ReplaceOptions exact;
    exact.mode = 0644;
    exact.exactMode = true;
    ASSERT_TRUE(write(file("exact"), "x", exact).ok());
    ASSERT_TRUE(m_root.writeFile("kept", "old", 0604));
    // keep copies exact, so a file with no previous version falls back to the exact 0644.
    ReplaceOptions keep = exact;
    keep.keepExistingMode = true;
    ASSERT_TRUE(write(file("kept"), "new", keep).ok());
    ASSERT_TRUE(write(file("fresh"), "new", keep).ok());
    ::umask(oldMask);

    // Under the 027 mask the default mode comes out as 0640.
    EXPECT_EQ(modeOf(file("default")), 0640u);
    EXPECT_EQ(modeOf(file("exact")), 0644u);
    // The existing 0604 is kept, even though the mask alone would clear its read bit for others.
    EXPECT_EQ(modeOf(file("kept")), 0604u);
    EXPECT_EQ(modeOf(file("fresh")), 0644u);
}

TEST_F(AtomicFileTest, ALinkAtTheTargetIsReplacedAndAPlantedTemporaryNeverWrittenThrough)
{
    ASSERT_TRUE(m_root.writeFile("victim", "untouched"));
    ASSERT_EQ(::symlink(file("victim").c_str(), file("cfg").c_str()), 0);
    // A link under a temporary-looking name also points at victim; victim's unchanged content
    // afterwards shows that neither link was written through.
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
    // The writer callback reports failure by returning false with errno set, and that errno comes
    // back under the Write step.
    const FileResult failed = kavri::replaceFile(file("cfg"), [](int) {
        errno = ENOSPC;
        return false;
    });
    EXPECT_EQ(failed.failedStep, FileStep::Write);
    EXPECT_EQ(failed.error, ENOSPC);
    EXPECT_EQ(readWholeFile(file("cfg")), "previous");

    // A missing folder fails at Create with ENOENT, and an empty path also fails there.
    const FileResult missing = write(file("none/cfg"), "x");
    EXPECT_EQ(missing.failedStep, FileStep::Create);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_EQ(write("", "x").failedStep, FileStep::Create);
    // None of the three attempts leaves a temporary behind.
    EXPECT_EQ(folderNames(m_root.path()), std::set<std::string>{"cfg"});
}

// What merge answers decides whether and how the file changes.
TEST_F(AtomicFileTest, UpdateMergesIntoWhatTheFileHolds)
{
    // append builds a merge function that adds "+" and the tail when the file existed, or "new:"
    // and the tail when not, then answers the given value.
    auto append = [](const std::string& tail, int answer) {
        return [tail, answer](std::string& content, bool existed) {
            content += (existed ? "+" : "new:") + tail;
            return answer;
        };
    };
    // An answer of 1 writes the merged content; the first call sees no file, the second sees
    // "new:a".
    EXPECT_TRUE(kavri::updateFile(file("cfg"), 100, append("a", 1)).replaced());
    EXPECT_EQ(readWholeFile(file("cfg")), "new:a");
    EXPECT_TRUE(kavri::updateFile(file("cfg"), 100, append("b", 1)).replaced());
    EXPECT_EQ(readWholeFile(file("cfg")), "new:a+b");

    // An answer of 0 keeps the file as it is and counts as success.
    const FileResult kept = kavri::updateFile(file("cfg"), 100, append("c", 0));
    EXPECT_TRUE(kept.ok());
    EXPECT_FALSE(kept.replaced());
    // A negative answer fails as Merge with its negation as the error: -EINVAL gives EINVAL.
    const FileResult refused = kavri::updateFile(file("cfg"), 100, append("d", -EINVAL));
    EXPECT_EQ(refused.failedStep, FileStep::Merge);
    EXPECT_EQ(refused.error, EINVAL);
    EXPECT_EQ(readWholeFile(file("cfg")), "new:a+b");
    // With answer 0 and no file, none is created.
    EXPECT_FALSE(kavri::updateFile(file("never"), 100, append("x", 0)).replaced());
    EXPECT_FALSE(m_root.exists("never"));
}

// A file that cannot be read must not pass for an empty one, or the write would wipe it.
TEST_F(AtomicFileTest, UpdateOfAnUnreadableFileChangesNothing)
{
    // cfg is a folder here, so reading it fails with EISDIR before the merge would run.
    ASSERT_TRUE(m_root.writeFile("cfg/inside", "keep"));
    bool merged = false;
    const FileResult result = kavri::updateFile(file("cfg"), 100, [&merged](std::string&, bool) {
        merged = true;
        return 1;
    });
    EXPECT_EQ(result.failedStep, FileStep::Read);
    EXPECT_EQ(result.error, EISDIR);
    // merged staying false shows the merge function never saw a made-up empty content.
    EXPECT_FALSE(merged);
    EXPECT_EQ(readWholeFile(file("cfg/inside")), "keep");
}

// Several processes add to one counter; with the side lock none loses another's change.
TEST_F(AtomicFileTest, LockedUpdatesOfSeveralProcessesKeepEveryChange)
{
    // 4 processes times 50 rounds must end at a count of 200; any lost update leaves it lower.
    constexpr int kProcesses = 4;
    constexpr int kRounds = 50;
    ReplaceOptions options;
    options.lockPath = file("counter.lock");
    // The long wait lets each child block on the lock instead of failing at Lock while another
    // child holds it.
    options.lockWait = std::chrono::seconds(60);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, so the parent's test state and buffered output are not
        // run or flushed a second time; the exit status carries the result.
        if (child == 0) {
            bool ok = true;
            for (int i = 0; i < kRounds; ++i) {
                const FileResult result = kavri::updateFile(
                    file("counter"), 32,
                    [](std::string& content, bool) {
                        // An empty content, as when no file exists yet, starts the counter at 0.
                        content = std::to_string((content.empty() ? 0 : std::stoi(content)) + 1);
                        return 1;
                    },
                    options);
                ok = ok && result.ok();
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(readWholeFile(file("counter")), std::to_string(kProcesses * kRounds));
    // The lock file stays after the updates, so it and the counter are the only names left.
    EXPECT_EQ(folderNames(m_root.path()), (std::set<std::string>{"counter", "counter.lock"}));
}

TEST_F(AtomicFileTest, AHeldLockOrALinkAtTheLockPathStopsTheWriter)
{
    ASSERT_TRUE(m_root.writeFile("cfg", "previous"));
    kavri::UniqueFd held;
    // A wait of 0 makes lock attempts fail at once instead of waiting.
    ASSERT_TRUE(kavri::lockSideFile(file("cfg.lock"), std::chrono::milliseconds(0), held).ok());
    ReplaceOptions options;
    options.lockPath = file("cfg.lock");
    options.lockWait = std::chrono::milliseconds(0);
    const FileResult busy = write(file("cfg"), "new", options);
    EXPECT_EQ(busy.failedStep, FileStep::Lock);
    // The held lock gives EWOULDBLOCK, which describe words as a lock held by another writer.
    EXPECT_EQ(busy.error, EWOULDBLOCK);
    EXPECT_EQ(busy.describe(), file("cfg.lock") + " is held by another writer: " + std::strerror(EWOULDBLOCK));
    // Releasing the held lock lets the same options succeed.
    held.reset();
    EXPECT_TRUE(write(file("cfg"), "new", options).ok());
    EXPECT_EQ(readWholeFile(file("cfg")), "new");

    ASSERT_TRUE(m_root.writeFile("victim", "keep"));
    // A symbolic link at the lock path makes the write fail at LockOpen with ELOOP, and the target
    // keeps its last content.
    ASSERT_EQ(::symlink(file("victim").c_str(), file("other.lock").c_str()), 0);
    options.lockPath = file("other.lock");
    const FileResult linked = write(file("cfg"), "newer", options);
    EXPECT_EQ(linked.failedStep, FileStep::LockOpen);
    EXPECT_EQ(linked.error, ELOOP);
    EXPECT_EQ(readWholeFile(file("cfg")), "new");
}

}  // namespace
