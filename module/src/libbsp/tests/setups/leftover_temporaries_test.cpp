// The start-up sweep of temporaries that the module's atomic writes left behind: only regular
// files named as the temporary of a file the module writes, directly in the folder.
#include "setups/leftover_temporaries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testsupport/temp_root.h"

namespace {

using kavri::testsupport::TempRoot;

bool present(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

TEST(LeftoverTemporaries, OnlyTheModulesOwnTemporaryFilesInTheFolderGo)
{
    TempRoot root(false);
    ASSERT_TRUE(root.valid());
    const struct {
        const char* name;
        bool removed;
    } files[] = {
        {".4_db_stash.txt.tmpAbCd0123", true},
        {".12_db_stash.txt.tmpzzzz9999", true},
        {".powerup.inf.tmp0123wxyz", true},
        {".rt_config.txt.tmpQwErTy12", true},
        // Another program's file, a stored file itself, and names not of the temporary form.
        {".flash.inf.tmpAbCd0123", false},
        {".x_db_stash.txt.tmpAbCd0123", false},
        {"4_db_stash.txt", false},
        {".4_db_stash.txt.tmpAbCd012", false},
        {"4_db_stash.txt.tmpAbCd0123", false},
        {"sub/.4_db_stash.txt.tmpAbCd0123", false},
    };
    for (const auto& f : files) ASSERT_TRUE(root.writeFile("conf/" + std::string(f.name), "x")) << f.name;
    // A link and a folder named like leftovers; the link points at a file outside the folder.
    const std::string outside = root.create("outside.txt", "keep me");
    ASSERT_EQ(::symlink(outside.c_str(), root.file("conf/.5_db_stash.txt.tmpLinkLink").c_str()), 0);
    ASSERT_TRUE(root.makeFolder("conf/.6_db_stash.txt.tmpFolder00"));

    EXPECT_EQ(bsp::removeLeftoverTemporaries(root.file("conf")), 4u);
    for (const auto& f : files) EXPECT_EQ(present(root.file("conf/" + std::string(f.name))), !f.removed) << f.name;
    EXPECT_TRUE(present(root.file("conf/.5_db_stash.txt.tmpLinkLink")));
    EXPECT_EQ(root.readFile("outside.txt"), "keep me");
    EXPECT_TRUE(present(root.file("conf/.6_db_stash.txt.tmpFolder00")));
    // A missing folder is no failure.
    EXPECT_EQ(bsp::removeLeftoverTemporaries(root.file("missing")), 0u);
}

}  // namespace
