/*
 * Tests StreamingReplacement, which writes a file's new content as a temporary next to the target
 * and puts it in the target's place only on commit. begin opens the temporary, write appends
 * pieces, and commit renames it over the target. discard, destruction or a new begin removes it
 * instead. A failed step also removes the temporary and ends the replacement, and commit then
 * reports that step and errno. ReplaceOptions sets the final mode, a fixed temporary path, and a
 * hook that injects errors per step.
 */
#include "posix/atomic_file.h"

#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

namespace {

using kavri::FileStep;
using kavri::StreamingReplacement;
using kavri::testsupport::folderNames;
using kavri::testsupport::readWholeFile;
using kavri::testsupport::TempRoot;

// Each test gets its own temporary root, and file() builds paths inside it.
class StreamingReplacementTest : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return m_root.path() + "/" + name; }
    TempRoot m_root{false};
};

TEST_F(StreamingReplacementTest, PiecesTakeTheTargetsPlaceOnlyAtTheCommit)
{
    ASSERT_TRUE(m_root.writeFile("package", "previous"));
    StreamingReplacement writer;
    kavri::ReplaceOptions options;
    options.mode = 0640;
    // With exactMode, the file must end with exactly 0640, which the permission-bit check after
    // commit confirms.
    options.exactMode = true;
    ASSERT_TRUE(writer.begin(file("package"), options).ok());
    for (const char* piece : {"first ", "second ", "third"}) {
        ASSERT_TRUE(writer.write(piece, std::char_traits<char>::length(piece)));
        // The target keeps its old content after every piece, until the commit.
        EXPECT_EQ(readWholeFile(file("package")), "previous");
    }
    EXPECT_EQ(folderNames(m_root.path()).size(), 2u) << "the target and one temporary";

    const kavri::FileResult done = writer.commit();
    EXPECT_TRUE(done.ok()) << done.describe();
    EXPECT_TRUE(done.replaced());
    EXPECT_FALSE(writer.active());
    EXPECT_EQ(readWholeFile(file("package")), "first second third");
    EXPECT_EQ(folderNames(m_root.path()), std::set<std::string>{"package"});
    struct stat info {};
    ASSERT_EQ(::stat(file("package").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(StreamingReplacementTest, AnAbandonedReplacementLeavesTheTargetAndNoTemporary)
{
    ASSERT_TRUE(m_root.writeFile("package", "previous"));
    {
        // Destroying a replacement in progress removes its temporary and leaves the target as it
        // was.
        StreamingReplacement dropped;
        ASSERT_TRUE(dropped.begin(file("package")).ok());
        ASSERT_TRUE(dropped.write("half", 4));
    }
    StreamingReplacement restarted;
    ASSERT_TRUE(restarted.begin(file("package")).ok());
    ASSERT_TRUE(restarted.write("old try", 7));
    ASSERT_TRUE(restarted.begin(file("package")).ok());  // starting over drops the first try
    ASSERT_TRUE(restarted.write("new", 3));
    // Still two entries, so the second begin removed the first try's temporary.
    EXPECT_EQ(folderNames(m_root.path()).size(), 2u);
    restarted.discard();
    EXPECT_EQ(readWholeFile(file("package")), "previous");
    EXPECT_EQ(folderNames(m_root.path()), std::set<std::string>{"package"});
    // After discard there is nothing to commit, so commit fails.
    EXPECT_FALSE(restarted.commit().ok()) << "nothing left to commit";
}

TEST_F(StreamingReplacementTest, AFailedStepRemovesTheTemporaryAndSaysWhichStep)
{
    // A write that fails.
    ASSERT_TRUE(m_root.writeFile("package", "previous"));
    kavri::ReplaceOptions failingWrite;
    // The hook returns an errno for a step, or 0 to let it proceed; here only the write fails,
    // with ENOSPC.
    failingWrite.injectFault = [](FileStep step) { return step == FileStep::Write ? ENOSPC : 0; };
    StreamingReplacement writer;
    ASSERT_TRUE(writer.begin(file("package"), failingWrite).ok());
    errno = 0;
    EXPECT_FALSE(writer.write("data", 4));
    EXPECT_EQ(errno, ENOSPC);
    // The failed write already ended the replacement, and the later commit reports that stored
    // failure.
    EXPECT_FALSE(writer.active());
    const kavri::FileResult afterWrite = writer.commit();
    EXPECT_EQ(afterWrite.failedStep, FileStep::Write);
    EXPECT_EQ(afterWrite.error, ENOSPC);
    EXPECT_EQ(folderNames(m_root.path()), std::set<std::string>{"package"});

    // A folder where the file should go: the rename fails.
    ASSERT_TRUE(m_root.makeFolder("taken/inside"));
    ASSERT_TRUE(writer.begin(file("taken")).ok());
    ASSERT_TRUE(writer.write("data", 4));
    const kavri::FileResult renamed = writer.commit();
    EXPECT_EQ(renamed.failedStep, FileStep::Rename);
    EXPECT_FALSE(renamed.replaced());
    // The failed rename still removes its temporary.
    EXPECT_EQ(folderNames(m_root.path()), (std::set<std::string>{"package", "taken"}));

    // No folder for the temporary.
    EXPECT_EQ(writer.begin(file("missing/package")).failedStep, FileStep::Create);
    EXPECT_FALSE(writer.active());
    EXPECT_EQ(readWholeFile(file("package")), "previous");
}

TEST_F(StreamingReplacementTest, AFixedTemporaryIsReusedButNeverWrittenThroughALink)
{
    ASSERT_TRUE(m_root.writeFile("archive", "previous"));
    // A leftover file at the fixed temporary path is overwritten rather than refused.
    ASSERT_TRUE(m_root.writeFile("archive.part", "left by an earlier run"));
    kavri::ReplaceOptions options;
    options.temporaryPath = file("archive.part");
    StreamingReplacement writer;
    const kavri::FileResult begun = writer.begin(file("archive"), options);
    ASSERT_TRUE(begun.ok()) << begun.describe();
    EXPECT_EQ(begun.temporaryPath, file("archive.part"));
    ASSERT_TRUE(writer.write("new", 3));
    EXPECT_EQ(readWholeFile(file("archive.part")), "new");
    EXPECT_EQ(readWholeFile(file("archive")), "previous");
    ASSERT_TRUE(writer.commit().ok());
    EXPECT_EQ(readWholeFile(file("archive")), "new");
    EXPECT_EQ(folderNames(m_root.path()), std::set<std::string>{"archive"});

    ASSERT_TRUE(m_root.writeFile("victim", "untouched"));
    // Now the fixed temporary path is a symbolic link, and begin fails with ELOOP without writing
    // through it.
    ASSERT_EQ(::symlink(file("victim").c_str(), file("archive.part").c_str()), 0);
    const kavri::FileResult refused = writer.begin(file("archive"), options);
    EXPECT_EQ(refused.failedStep, FileStep::Create);
    EXPECT_EQ(refused.error, ELOOP);
    EXPECT_FALSE(writer.active());
    EXPECT_EQ(readWholeFile(file("victim")), "untouched");
    EXPECT_EQ(readWholeFile(file("archive")), "new");
}

}  // namespace
