/*
 * Tests replaceFileAtomically from the outside. Each test builds a temporary root, replaces a file
 * in it, then checks the result code, the file's bytes and mode, the error text, and that no
 * temporary entries are left beside the file. Failures are forced with a file size limit, a folder
 * in the way, a missing parent, and KAVRI_SIM_FAIL settings that name one step of the replacement.
 */
#include "host_utils/atomic_file.h"

#include "sim_env/sim_fail.h"
#include "testsupport/file_size_limit.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Names in the folder other than the expected ones: leftovers of temporary files.
std::vector<std::string> strayEntries(const std::string& folder, const std::vector<std::string>& expected)
{
    // Each name is compared with every expected one. Any unmatched name is returned, so an empty
    // result means nothing extra was left.
    std::vector<std::string> stray;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        bool known = false;
        for (const std::string& e : expected) known = known || name == e;
        if (!known) stray.push_back(name);
    }
    return stray;
}

TEST(AtomicReplace, ReplacesContentAndKeepsThePermissionBits)
{
    kavri::testsupport::TempRoot root;
    const std::string file = root.file("setup.json");
    kavri::testsupport::writeWholeFile(file, "old content that is longer");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

    // The new content is shorter than the old, so a leftover tail would show; mode 0640 must also
    // survive the replacement.
    EXPECT_EQ(kavri::replaceFileAtomically(file, "new", 3), kavri::ReplaceResult::Ok);
    EXPECT_EQ(kavri::testsupport::readWholeFile(file), "new");
    EXPECT_EQ(kavri::testsupport::modeOf(file), 0640u);
    // Each test also accepts "var" next to the file in the root folder.
    EXPECT_TRUE(strayEntries(root.path(), {"setup.json", "var"}).empty());
}

TEST(AtomicReplace, AFailedWriteLeavesTheOldFileWhole)
{
    kavri::testsupport::TempRoot root;
    const std::string file = root.file("setup.json");
    const std::string old(64, 'o');
    kavri::testsupport::writeWholeFile(file, old);
    const std::string bigger(4096, 'n');
    kavri::ReplaceResult result;
    std::string error;
    {
        // The 100-byte limit makes the 4096-byte write fail. The limit is scoped to this block, so
        // the checks below read and list normally.
        kavri::testsupport::FileSizeLimit limit(100);
        result = kavri::replaceFileAtomically(file, bigger.data(), bigger.size(), &error);
    }
    EXPECT_EQ(result, kavri::ReplaceResult::WriteFailed);
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_EQ(kavri::testsupport::readWholeFile(file), old);
    EXPECT_TRUE(strayEntries(root.path(), {"setup.json", "var"}).empty());
}

TEST(AtomicReplace, AFolderInTheWayIsAWriteFailureWithoutLeftovers)
{
    kavri::testsupport::TempRoot root;
    const std::string target = root.file("busy");
    fs::create_directories(target + "/inside");
    // The folder and its content are left exactly as they were.
    EXPECT_EQ(kavri::replaceFileAtomically(target, "x", 1), kavri::ReplaceResult::WriteFailed);
    EXPECT_TRUE(fs::is_directory(target + "/inside"));
    EXPECT_TRUE(strayEntries(root.path(), {"busy", "var"}).empty());
}

TEST(AtomicReplace, MissingFolderIsAnOpenFailure)
{
    kavri::testsupport::TempRoot root;
    std::string error;
    EXPECT_EQ(kavri::replaceFileAtomically(root.file("none/file"), "x", 1, &error), kavri::ReplaceResult::OpenFailed);
    EXPECT_FALSE(error.empty());
    // An empty name is an open failure too.
    EXPECT_EQ(kavri::replaceFileAtomically("", "x", 1), kavri::ReplaceResult::OpenFailed);
}

// The steps of a replacement failing as KAVRI_SIM_FAIL asks: before the rename the old file stays;
// a folder that cannot be synced after it is reported, the new file in place.
TEST(AtomicReplace, AFailedStepIsReportedAndAFailedFolderSyncToo)
{
    const struct {
        const char* failure;
        kavri::ReplaceResult result;
        const char* content;
        const char* error;
    } cases[] = {
        {"replace:create", kavri::ReplaceResult::OpenFailed, "old", "Input/output error"},
        {"replace:fsync:1:28", kavri::ReplaceResult::WriteFailed, "old", "No space left on device"},
        {"replace:rename", kavri::ReplaceResult::WriteFailed, "old", "Input/output error"},
        {"replace:folder-fsync", kavri::ReplaceResult::FolderSyncFailed, "new", "Input/output error"},
        {"replace:folder-open", kavri::ReplaceResult::Ok, "new", ""},  // some file systems refuse it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        kavri::testsupport::TempRoot root;
        const std::string file = root.file("setup.json");
        kavri::testsupport::writeWholeFile(file, "old");
        // Counts for the replace failure points are reset before each case, so an earlier case
        // does not carry over into the next.
        kavri::resetSimFailureCounts("replace");
        std::string error;
        {
            // The setting lives only for this call, so the reads after it are not failed.
            const kavri::testsupport::ScopedEnv fail("KAVRI_SIM_FAIL", c.failure);
            EXPECT_EQ(kavri::replaceFileAtomically(file, "new", 3, &error), c.result);
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(kavri::testsupport::readWholeFile(file), c.content);
        EXPECT_TRUE(strayEntries(root.path(), {"setup.json", "var"}).empty());
    }
}

TEST(AtomicReplace, ConcurrentWritersLeaveOneWholeVersion)
{
    kavri::testsupport::TempRoot root;
    const std::string file = root.file("shared.txt");
    const std::string a(20000, 'a');
    const std::string b(30000, 'b');
    // Each thread replaces the file 50 times with its own content. The final file must be one of
    // the two contents whole, and neither writer may leave a temporary name behind.
    auto writer = [&file](const std::string& content) {
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(kavri::replaceFileAtomically(file, content.data(), content.size()), kavri::ReplaceResult::Ok);
    };
    std::thread first(writer, a);
    std::thread second(writer, b);
    first.join();
    second.join();
    const std::string result = kavri::testsupport::readWholeFile(file);
    EXPECT_TRUE(result == a || result == b);
    EXPECT_TRUE(strayEntries(root.path(), {"shared.txt", "var"}).empty());
}

}  // namespace
