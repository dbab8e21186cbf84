/*
 * Tests TempRoot, a temporary folder under /tmp with file helpers that resolve paths inside it,
 * and ScopedEnv, which sets or unsets a variable for a scope. A TempRoot built with defaults sets
 * KAVRI_ROOT to its path, while one built with false leaves the variable alone and offers an
 * environment entry for children. Destroying a root removes its tree without following links out
 * of it and restores KAVRI_ROOT.
 */
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kavri::testsupport {
namespace {

// lstat does not follow links, so a link counts as existing whatever it points to.
bool pathExists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

TEST(TempRoot, SetsKavriRootAndRemovesEverythingAfterwards)
{
    // Saved so the test can check that destroying the root restores the earlier value.
    const char* before = std::getenv("KAVRI_ROOT");
    const std::string previous = before ? before : "";
    TempRoot outside(false);
    ASSERT_TRUE(outside.writeFile("keep.txt", "keep"));

    // The optional lets the test destroy the root at a chosen point with reset() and then inspect
    // what is left.
    std::optional<TempRoot> root(std::in_place);
    ASSERT_TRUE(root->valid());
    const std::string path = root->path();
    ASSERT_NE(std::getenv("KAVRI_ROOT"), nullptr);
    EXPECT_EQ(std::string(std::getenv("KAVRI_ROOT")), path);
    EXPECT_EQ(path.rfind("/tmp/", 0), 0u);

    ASSERT_TRUE(root->writeFile("etc/deep/config.txt", "a=1\n"));
    // A path with a leading slash resolves inside the root to the same file written without it.
    EXPECT_EQ(root->readFile("/etc/deep/config.txt"), "a=1\n");
    EXPECT_TRUE(root->exists("etc/deep"));
    // Links out of the root are removed, never followed.
    ASSERT_EQ(::symlink(outside.path().c_str(), root->file("link-out").c_str()), 0);
    ASSERT_EQ(::symlink(outside.file("keep.txt").c_str(), root->file("etc/file-link").c_str()), 0);

    root.reset();
    EXPECT_FALSE(pathExists(path));
    EXPECT_EQ(outside.readFile("keep.txt"), "keep");
    const char* after = std::getenv("KAVRI_ROOT");
    EXPECT_EQ(after ? std::string(after) : std::string(), previous);
}

TEST(TempRoot, ChildEnvironmentEntryLeavesOursAlone)
{
    // Unsets KAVRI_ROOT for this test and restores it afterwards.
    ScopedEnv noRoot("KAVRI_ROOT", nullptr);
    TempRoot root(false);
    ASSERT_TRUE(root.valid());
    EXPECT_EQ(std::getenv("KAVRI_ROOT"), nullptr);
    EXPECT_EQ(root.environmentEntry(), "KAVRI_ROOT=" + root.path());
}

TEST(TempRoot, SyslogMirrorIsReadByLineOrByText)
{
    TempRoot root;
    EXPECT_EQ(root.syslogText(), "");
    ASSERT_TRUE(root.writeFile("var/log/syslog", "[A] first line\n[B] second\n"));
    EXPECT_TRUE(root.logged("first"));
    // loggedLine matches whole lines including the newline, so "first" alone fails while logged
    // finds it as a substring.
    EXPECT_FALSE(root.loggedLine("first"));
    EXPECT_TRUE(root.loggedLine("[B] second\n"));
    EXPECT_EQ(root.create("etc/x", "1"), root.path() + "/etc/x");
    // Returns an empty path when a parent component is a file and the new file cannot be created.
    EXPECT_EQ(root.create("var/log/syslog/below-a-file", "1"), "");
}

// A variable set or unset for a scope comes back as it was, set or unset.
TEST(ScopedEnv, RestoresWhatWasThere)
{
    const char* const name = "KAVRI_TEST_SCOPED_ENV";
    // Covers all four combinations of set or unset before and during the inner scope.
    for (const char* before : {static_cast<const char*>(nullptr), "old"}) {
        for (const char* during : {static_cast<const char*>(nullptr), "new"}) {
            ScopedEnv outer(name, before);
            {
                ScopedEnv inner(name, during);
                const char* now = std::getenv(name);
                EXPECT_EQ(now ? std::string(now) : "<unset>", during ? during : "<unset>");
            }
            const char* after = std::getenv(name);
            EXPECT_EQ(after ? std::string(after) : "<unset>", before ? before : "<unset>");
        }
    }
}

TEST(TempRoot, ExecutableModeIsKept)
{
    TempRoot root;
    // The mode is given as 0755, and X_OK checks that the execute bit survived the write.
    ASSERT_TRUE(root.writeFile("usr/local/bin/script.sh", "#!/bin/sh\n", 0755));
    EXPECT_EQ(::access(root.file("usr/local/bin/script.sh").c_str(), X_OK), 0);
}

}  // namespace
}  // namespace kavri::testsupport
