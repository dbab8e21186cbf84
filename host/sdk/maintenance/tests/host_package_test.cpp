// The file work of a host package in a temporary root after it is unpacked: the searches that
// never follow a link and the module package copy.
#include "HostPackage.h"

#include "testsupport/temp_root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace OrvakElec::Kavri::host_package;
using kavri::testsupport::folderNames;
using kavri::testsupport::pathExists;
using kavri::testsupport::readWholeFile;
using kavri::testsupport::TempRoot;
using kavri::testsupport::writeWholeFile;
using Names = std::set<std::string>;

// Each test gets a temporary root with empty src and out folders. A failed SetUp assertion ends
// the test before its body runs.
class HostPackageFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.valid());
        ASSERT_TRUE(root.makeFolder("src"));
        ASSERT_TRUE(root.makeFolder("out"));
    }
    // With no argument, these return the folder path itself with a trailing slash.
    std::string src(const std::string& name = "") const { return root.file("src/" + name); }
    std::string out(const std::string& name = "") const { return root.file("out/" + name); }

    TempRoot root;
};

// The name holds shell separators. The copy must still make a file of exactly that name holding
// "module", which shows the name reached the file system as plain bytes.
TEST_F(HostPackageFiles, NamesFromThePackageAreNeverRun)
{
    // Through a shell the copy would end at the ";" (the package checks unpack such a name as it is).
    const std::string name = "zrx_module;exit 1;.tar.gz";
    ASSERT_TRUE(writeWholeFile(out("Kavri_Portable_FW_1/" + name), "module"));
    std::string why;
    const std::string found = findEntry(out("Kavri_Portable_FW_1"), MODULE_PACKAGE_KEY, EntryKind::File);
    EXPECT_EQ(found, out("Kavri_Portable_FW_1/" + name));
    std::string copied;
    ASSERT_TRUE(root.makeFolder("kavrix"));
    ASSERT_TRUE(copyInto(found, root.file("kavrix"), copied, why)) << why;
    EXPECT_EQ(readWholeFile(root.file("kavrix/" + name)), "module");
}

// The candidates are FW_0, a link to a folder; FW_1 and FW_2, folders; and FW_10, a file. In
// sorted order, the folder search skips the link and takes FW_1, then logs FW_2 as a further
// match. The file search takes FW_10.
TEST_F(HostPackageFiles, SearchesTakeTheFirstNameAndNeverFollowALink)
{
    ASSERT_TRUE(root.makeFolder("elsewhere/Kavri_Portable_FW_0"));
    ASSERT_EQ(::symlink(root.file("elsewhere/Kavri_Portable_FW_0").c_str(), out("Kavri_Portable_FW_0").c_str()), 0);
    ASSERT_TRUE(root.makeFolder("out/Kavri_Portable_FW_2"));
    ASSERT_TRUE(root.makeFolder("out/Kavri_Portable_FW_1"));
    ASSERT_TRUE(writeWholeFile(out("Kavri_Portable_FW_10"), "a file, not a folder"));
    EXPECT_EQ(findEntry(out(), "Kavri_Portable_FW", EntryKind::Folder), out("Kavri_Portable_FW_1"));
    EXPECT_EQ(findEntry(out(), "Kavri_Portable_FW", EntryKind::File), out("Kavri_Portable_FW_10"));
    // A prefix that nothing matches gives an empty path.
    EXPECT_EQ(findEntry(out(), "Kavri_Benchtop_FW", EntryKind::Folder), "");
    EXPECT_TRUE(root.logged(out("Kavri_Portable_FW_2") + " also matches"));

    // A link whose target is a regular module package is still not found by the file search.
    ASSERT_TRUE(writeWholeFile(root.file("elsewhere/zrx_module_9.tar.gz"), "x"));
    ASSERT_EQ(::symlink(root.file("elsewhere/zrx_module_9.tar.gz").c_str(),
                        out("Kavri_Portable_FW_1/zrx_module_0.tar.gz").c_str()),
              0);
    EXPECT_EQ(findEntry(out("Kavri_Portable_FW_1"), MODULE_PACKAGE_KEY, EntryKind::File), "");
    // isFolder does not follow the link either.
    EXPECT_FALSE(isFolder(out("Kavri_Portable_FW_0")));
    EXPECT_TRUE(isFolder(out("Kavri_Portable_FW_1")));
}

TEST_F(HostPackageFiles, CopyReplacesTheFileAndRefusesALink)
{
    // The bytes follow i*13, wrapping, so a lost or misplaced block changes the content the
    // comparison sees.
    std::string data(200 * 1024 + 7, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 13);
    ASSERT_TRUE(writeWholeFile(src("zrx_module_2.tar.gz"), data));
    // An older file of the same name is already in out, and the copy must replace it.
    ASSERT_TRUE(writeWholeFile(out("zrx_module_2.tar.gz"), "older package"));
    std::string copied;
    std::string why;
    ASSERT_TRUE(copyInto(src("zrx_module_2.tar.gz"), out(), copied, why)) << why;
    EXPECT_EQ(copied, out("zrx_module_2.tar.gz"));
    EXPECT_TRUE(readWholeFile(copied) == data);
    // Only the final name is left in out, so any temporary the copy used is gone.
    EXPECT_EQ(folderNames(out()), Names{"zrx_module_2.tar.gz"}) << "no temporary left";

    // A source that is a link is refused, and nothing of its name appears in out.
    ASSERT_EQ(::symlink(src("zrx_module_2.tar.gz").c_str(), src("zrx_module_3.tar.gz").c_str()), 0);
    EXPECT_FALSE(copyInto(src("zrx_module_3.tar.gz"), out(), copied, why));
    EXPECT_FALSE(pathExists(out("zrx_module_3.tar.gz")));
}

// Families 0 to 2 have keys. Both -1 and 3 give null.
TEST(HostPackageFamilies, EachFamilyHasItsKeysOthersNone)
{
    EXPECT_STREQ(familyKeys(0)->pre_name, "Kavri_Portable_FW");
    EXPECT_STREQ(familyKeys(0)->readFolder, "portable_fw");
    EXPECT_STREQ(familyKeys(1)->pre_name, "Kavri_Benchtop_FW");
    EXPECT_STREQ(familyKeys(1)->readFolder, "benchtop_fw");
    EXPECT_STREQ(familyKeys(2)->pre_name, "Kavri_Qtw4000_FW");
    EXPECT_STREQ(familyKeys(2)->readFolder, "qtw4000_fw");
    EXPECT_EQ(familyKeys(-1), nullptr);
    EXPECT_EQ(familyKeys(3), nullptr);
}

}  // namespace
