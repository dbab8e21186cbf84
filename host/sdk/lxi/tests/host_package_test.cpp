// The file work of a host package on real archives made by the system's tar in a temporary
// root: what is unpacked and what is refused (and removed again), the walk of an unpacked
// tree, the searches that never follow a link, and the module package copy.
#include "HostPackage.h"

#include "shellcmd/run_command.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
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

// Each test gets a fresh TempRoot with src/, the archive's input, and out/, the destination whose
// emptiness shows that a refused unpack left nothing.
class HostPackageFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.valid());
        ASSERT_TRUE(root.makeFolder("src"));
        ASSERT_TRUE(root.makeFolder("out"));
    }
    std::string src(const std::string& name = "") const { return root.file("src/" + name); }
    std::string out(const std::string& name = "") const { return root.file("out/" + name); }

    // A gzip archive of `members` (paths relative to src/, or as given with -P).
    std::string archive(const std::vector<std::string>& members, bool keepNames = false)
    {
        // Every call writes the same package.tar.gz, so each case replaces the last archive. -C
        // src makes members relative to src/, and -P keeps a leading "/" or ".." so the refusal
        // cases carry them into the listing.
        const std::string path = root.file("package.tar.gz");
        std::vector<std::string> argv{"tar", "-czf", path};
        if (keepNames) argv.push_back("-P");
        argv.insert(argv.end(), {"-C", src()});
        argv.insert(argv.end(), members.begin(), members.end());
        std::string ignored;
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a helper that
        // returns a path.
        EXPECT_EQ(kavri::runCommand(argv, &ignored), 0);
        return path;
    }

    TempRoot root;
};

TEST_F(HostPackageFiles, CleanArchiveIsUnpackedWithoutItsPermissionBits)
{
    ::umask(022);
    ASSERT_TRUE(writeWholeFile(src("Kavri_Portable_FW_1/zrx_module_1.tar.gz"), "module", 0600));
    // With umask 022 the script's 0777 comes out 0755, so the group and other write bits checked
    // below are zero; keeping the archive's bits would leave 0022 set.
    ASSERT_TRUE(writeWholeFile(src("Kavri_Portable_FW_1/patch/install_release.sh"), "#!/bin/sh\n", 0777));
    // A relative link that stays inside the package passes the walk and is read through below.
    ASSERT_EQ(::symlink("patch/install_release.sh", src("Kavri_Portable_FW_1/current").c_str()), 0);
    std::string why;
    ASSERT_TRUE(unpackArchive(archive({"Kavri_Portable_FW_1"}), out(), why)) << why;
    EXPECT_EQ(readWholeFile(out("Kavri_Portable_FW_1/zrx_module_1.tar.gz")), "module");
    EXPECT_EQ(readWholeFile(out("Kavri_Portable_FW_1/current")), "#!/bin/sh\n") << "a link inside stays";
    EXPECT_EQ(kavri::testsupport::modeOf(out("Kavri_Portable_FW_1/patch/install_release.sh")) & 0022, 0u)
        << "the umask applies, not the archive's bits";
}

TEST_F(HostPackageFiles, RefusedArchivesLeaveNothingBehind)
{
    ASSERT_TRUE(writeWholeFile(src("inner/x"), "x"));
    ASSERT_TRUE(writeWholeFile(src("good/file"), "x"));
    ASSERT_TRUE(root.makeFolder("src/bad"));
    ASSERT_TRUE(writeWholeFile(root.file("outside"), "x"));
    // patch points at /etc, bad/up climbs two levels to the root's "outside", and fifo is a named
    // pipe; each case pairs one of them with the harmless "good" folder.
    ASSERT_EQ(::symlink("/etc", src("patch").c_str()), 0);
    ASSERT_EQ(::symlink("../../outside", src("bad/up").c_str()), 0);
    ASSERT_EQ(::mkfifo(src("fifo").c_str(), 0644), 0);
    const struct {
        const char* name;
        std::vector<std::string> members;
        bool keepNames;
        const char* why;
    } cases[] = {
        {"absolute member", {root.file("outside")}, true, "would land outside"},
        {"parent member", {"../outside"}, true, "would land outside"},
        {"link to /etc", {"good", "patch"}, false, "leads out"},
        {"link out of the tree", {"good", "bad"}, false, "leads out"},
        {"FIFO", {"good", "fifo"}, false, "FIFO"},
    };
    // The two name cases are refused by the listing, so "outside" is never overwritten; the others
    // are unpacked first, then refused by the walk and removed.
    for (const auto& c : cases) {
        const std::string path = archive(c.members, c.keepNames);
        std::string why;
        EXPECT_FALSE(unpackArchive(path, out(), why)) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        // out/ is shared by all cases, so its emptiness also shows that the previous case removed
        // everything it unpacked.
        EXPECT_EQ(folderNames(out()), Names{}) << c.name;
        EXPECT_EQ(readWholeFile(root.file("outside")), "x") << c.name;
    }
}

TEST_F(HostPackageFiles, ArchiveThatDoesNotListIsRefused)
{
    ASSERT_TRUE(writeWholeFile(src("a"), std::string(5000, 'a')));
    // The good archive's bytes give the third case: its first half is a gzip stream that ends
    // early.
    const std::string good = readWholeFile(archive({"a"}));
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not gzip", "plain text, not an archive"},
        {"cut gzip", good.substr(0, good.size() / 2)},
    };
    for (const auto& c : cases) {
        const std::string path = root.create("broken.tar.gz", c.bytes);
        std::string why;
        EXPECT_FALSE(unpackArchive(path, out(), why)) << c.name;
        // All three fail at the listing, before tar is asked to extract.
        EXPECT_NE(why.find("does not list cleanly"), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(folderNames(out()), Names{}) << c.name;
    }
}

TEST_F(HostPackageFiles, NamesFromThePackageAreNeverRun)
{
    // Through a shell the copy would end at the ";".
    const std::string name = "zrx_module;exit 1;.tar.gz";
    // The name passes through tar's listing, findEntry and copyInto unchanged, and the copy keeps
    // it whole.
    ASSERT_TRUE(writeWholeFile(src("Kavri_Portable_FW_1/" + name), "module"));
    std::string why;
    ASSERT_TRUE(unpackArchive(archive({"Kavri_Portable_FW_1"}), out(), why)) << why;
    const std::string found = findEntry(out("Kavri_Portable_FW_1"), MODULE_PACKAGE_KEY, EntryKind::File);
    EXPECT_EQ(found, out("Kavri_Portable_FW_1/" + name));
    std::string copied;
    ASSERT_TRUE(root.makeFolder("kavrix"));
    ASSERT_TRUE(copyInto(found, root.file("kavrix"), copied, why)) << why;
    EXPECT_EQ(readWholeFile(root.file("kavrix/" + name)), "module");
}

TEST_F(HostPackageFiles, WalkRefusesWhatAReleaseNeverHolds)
{
    const std::string tree = out("tree");
    const struct {
        const char* name;
        std::function<bool(const std::string&)> make;
        const char* why;
    } cases[] = {
        {"set-uid file",
         [](const std::string& t) {
             return writeWholeFile(t + "/bin", "x") && ::chmod((t + "/bin").c_str(), 04755) == 0;
         },
         "set-uid"},
        {"set-gid folder",
         [](const std::string& t) {
             return ::mkdir((t + "/d").c_str(), 0755) == 0 && ::chmod((t + "/d").c_str(), 02755) == 0;
         },
         "set-gid"},
        {"hard link",
         [](const std::string& t) {
             return writeWholeFile(t + "/a", "x") && ::link((t + "/a").c_str(), (t + "/b").c_str()) == 0;
         },
         "hard link"},
        {"dangling link", [](const std::string& t) { return ::symlink("missing", (t + "/l").c_str()) == 0; },
         "leads out"},
        {"link to the folder's parent", [](const std::string& t) { return ::symlink("..", (t + "/l").c_str()) == 0; },
         "leads out"},
        {"socket",
         [](const std::string& t) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = t + "/s";
             // A temporary path too long for sun_path makes the case fail at its ASSERT rather
             // than bind to a cut path.
             if (path.size() >= sizeof address.sun_path) return false;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             // bind creates the socket file; closing the descriptor leaves the file for the walk
             // to find.
             const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
             ::close(fd);
             return bound;
         },
         "socket"},
    };
    for (const auto& c : cases) {
        // The tree is removed and rebuilt before each case, so one case's entry cannot cause
        // another's refusal.
        ASSERT_TRUE(kavri::testsupport::removeTree(tree)) << c.name;
        ASSERT_TRUE(root.makeFolder("out/tree/sub")) << c.name;
        // Each entry is made in tree/sub, so the refusal has to come from the walk one level down.
        ASSERT_TRUE(c.make(tree + "/sub")) << c.name;
        std::string why;
        EXPECT_FALSE(checkTree(tree, why)) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
    ASSERT_TRUE(kavri::testsupport::removeTree(tree));
    ASSERT_TRUE(writeWholeFile(tree + "/sub/file", "x"));
    // "../sub/file" from sub/link resolves below the root, so a link that stays inside is
    // accepted.
    ASSERT_EQ(::symlink("../sub/file", (tree + "/sub/link").c_str()), 0);
    std::string why;
    EXPECT_TRUE(checkTree(tree, why)) << why;
}

TEST_F(HostPackageFiles, SearchesTakeTheFirstNameAndNeverFollowALink)
{
    ASSERT_TRUE(root.makeFolder("elsewhere/Kavri_Portable_FW_0"));
    ASSERT_EQ(::symlink(root.file("elsewhere/Kavri_Portable_FW_0").c_str(), out("Kavri_Portable_FW_0").c_str()), 0);
    ASSERT_TRUE(root.makeFolder("out/Kavri_Portable_FW_2"));
    ASSERT_TRUE(root.makeFolder("out/Kavri_Portable_FW_1"));
    ASSERT_TRUE(writeWholeFile(out("Kavri_Portable_FW_10"), "a file, not a folder"));
    // The names sort as _0, _1, _10, _2. _0 is a link and fits no kind, and _1 is the first
    // folder. _10 is a file and the only match for File, while _2, a later folder, is only logged.
    EXPECT_EQ(findEntry(out(), "Kavri_Portable_FW", EntryKind::Folder), out("Kavri_Portable_FW_1"));
    EXPECT_EQ(findEntry(out(), "Kavri_Portable_FW", EntryKind::File), out("Kavri_Portable_FW_10"));
    EXPECT_EQ(findEntry(out(), "Kavri_Benchtop_FW", EntryKind::Folder), "");
    EXPECT_TRUE(root.logged(out("Kavri_Portable_FW_2") + " also matches"));

    ASSERT_TRUE(writeWholeFile(root.file("elsewhere/zrx_module_9.tar.gz"), "x"));
    // A link shaped like a module package points out of the folder; lstat reports it as a link, so
    // the File search finds nothing.
    ASSERT_EQ(::symlink(root.file("elsewhere/zrx_module_9.tar.gz").c_str(),
                        out("Kavri_Portable_FW_1/zrx_module_0.tar.gz").c_str()),
              0);
    EXPECT_EQ(findEntry(out("Kavri_Portable_FW_1"), MODULE_PACKAGE_KEY, EntryKind::File), "");
    // isFolder does not follow the FW_0 link to its real folder.
    EXPECT_FALSE(isFolder(out("Kavri_Portable_FW_0")));
    EXPECT_TRUE(isFolder(out("Kavri_Portable_FW_1")));
}

TEST_F(HostPackageFiles, CopyReplacesTheFileAndRefusesALink)
{
    // 204807 bytes take four 64 KiB reads, the last a short one of 8199. The pattern i * 13 makes
    // a chunk written in the wrong place change the content.
    std::string data(200 * 1024 + 7, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 13);
    ASSERT_TRUE(writeWholeFile(src("zrx_module_2.tar.gz"), data));
    // An older file under the same name must be replaced, and only that one name may remain in
    // out/.
    ASSERT_TRUE(writeWholeFile(out("zrx_module_2.tar.gz"), "older package"));
    std::string copied;
    std::string why;
    ASSERT_TRUE(copyInto(src("zrx_module_2.tar.gz"), out(), copied, why)) << why;
    EXPECT_EQ(copied, out("zrx_module_2.tar.gz"));
    EXPECT_TRUE(readWholeFile(copied) == data);
    EXPECT_EQ(folderNames(out()), Names{"zrx_module_2.tar.gz"}) << "no temporary left";

    // zrx_module_3 is a link to a good file; O_NOFOLLOW refuses it, and no file of that name
    // appears in out/.
    ASSERT_EQ(::symlink(src("zrx_module_2.tar.gz").c_str(), src("zrx_module_3.tar.gz").c_str()), 0);
    EXPECT_FALSE(copyInto(src("zrx_module_3.tar.gz"), out(), copied, why));
    EXPECT_FALSE(pathExists(out("zrx_module_3.tar.gz")));
}

TEST(HostPackageFamilies, EachFamilyHasItsKeysOthersNone)
{
    EXPECT_STREQ(familyKeys(0)->pre_name, "Kavri_Portable_FW");
    EXPECT_STREQ(familyKeys(0)->readFolder, "portable_fw");
    EXPECT_STREQ(familyKeys(1)->pre_name, "Kavri_Benchtop_FW");
    EXPECT_STREQ(familyKeys(1)->readFolder, "benchtop_fw");
    EXPECT_STREQ(familyKeys(2)->pre_name, "Kavri_Qtw4000_FW");
    EXPECT_STREQ(familyKeys(2)->readFolder, "qtw4000_fw");
    // Just outside the table on both sides.
    EXPECT_EQ(familyKeys(-1), nullptr);
    EXPECT_EQ(familyKeys(3), nullptr);
}

}  // namespace
