// The checks of packages from outside on real archives made by the system's tar in a temporary
// folder: what is unpacked and what is refused (and removed again), the walk of an unpacked
// tree, the stricter rules without links, and the time limit of a tar run.
#include "host_utils/package_checks.h"

#include "shellcmd/run_command.h"
#include "testsupport/scoped_env.h"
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

using namespace kavri::package;
using kavri::testsupport::folderNames;
using kavri::testsupport::readWholeFile;
using kavri::testsupport::TempRoot;
using kavri::testsupport::writeWholeFile;
using Names = std::set<std::string>;

// Each test gets a fresh temporary root. src/ holds what goes into an archive and out/ is where it
// is unpacked.
class PackageChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.valid());
        ASSERT_TRUE(root.makeFolder("src"));
        ASSERT_TRUE(root.makeFolder("out"));
    }
    // With no name these give the folder itself, as passed to tar -C and to the unpack target.
    std::string src(const std::string& name = "") const { return root.file("src/" + name); }
    std::string out(const std::string& name = "") const { return root.file("out/" + name); }

    // An archive of `members` (paths relative to src/, or as given with -P), gzip-compressed
    // unless `plain`.
    std::string archive(const std::vector<std::string>& members, bool keepNames = false, bool plain = false)
    {
        // The archive is written beside src/ and out/, not inside them, so it never archives
        // itself or shows in out/. Each call overwrites the same file.
        const std::string path = root.file(plain ? "package.tar" : "package.tar.gz");
        std::vector<std::string> argv{"tar", plain ? "-cf" : "-czf", path};
        // With -P, GNU tar keeps a leading "/" and ".." in member names instead of stripping them;
        // the cases that escape need it.
        if (keepNames) argv.push_back("-P");
        argv.insert(argv.end(), {"-C", src()});
        argv.insert(argv.end(), members.begin(), members.end());
        std::string ignored;
        EXPECT_EQ(kavri::runCommand(argv, &ignored), 0);
        return path;
    }

    TempRoot root;
};

// The script is stored with mode 0777, but with umask 022 the unpacked copy must lack group and
// other write bits. Reading through "current", a link that stays inside, gives the script's text.
TEST_F(PackageChecks, CleanArchiveIsUnpackedWithoutItsPermissionBits)
{
    ::umask(022);
    ASSERT_TRUE(writeWholeFile(src("Kavri_Portable_FW_1/zrx_module_1.tar.gz"), "module", 0600));
    ASSERT_TRUE(writeWholeFile(src("Kavri_Portable_FW_1/patch/install_release.sh"), "#!/bin/sh\n", 0777));
    ASSERT_EQ(::symlink("patch/install_release.sh", src("Kavri_Portable_FW_1/current").c_str()), 0);
    std::string why;
    ASSERT_TRUE(unpackArchive(archive({"Kavri_Portable_FW_1"}), out(), why)) << why;
    EXPECT_EQ(readWholeFile(out("Kavri_Portable_FW_1/zrx_module_1.tar.gz")), "module");
    EXPECT_EQ(readWholeFile(out("Kavri_Portable_FW_1/current")), "#!/bin/sh\n") << "a link inside stays";
    EXPECT_EQ(kavri::testsupport::modeOf(out("Kavri_Portable_FW_1/patch/install_release.sh")) & 0022, 0u)
        << "the umask applies, not the archive's bits";
}

TEST_F(PackageChecks, RefusedArchivesLeaveNothingBehind)
{
    ASSERT_TRUE(writeWholeFile(src("inner/x"), "x"));
    ASSERT_TRUE(writeWholeFile(src("good/file"), "x"));
    ASSERT_TRUE(root.makeFolder("src/bad"));
    ASSERT_TRUE(writeWholeFile(root.file("outside"), "x"));
    // From src/bad/up, "../../outside" climbs past src to the root's "outside" file, so it leaves
    // the archived tree.
    ASSERT_EQ(::symlink("/etc", src("patch").c_str()), 0);
    ASSERT_EQ(::symlink("../../outside", src("bad/up").c_str()), 0);
    ASSERT_EQ(::mkfifo(src("fifo").c_str(), 0644), 0);
    // Each refused case also holds a good member, showing that a refusal removes what was already
    // fine. The outside file must keep its content, so nothing was written through a link or an
    // escaping name.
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
    for (const auto& c : cases) {
        const std::string path = archive(c.members, c.keepNames);
        std::string why;
        EXPECT_FALSE(unpackArchive(path, out(), why)) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(folderNames(out()), Names{}) << c.name;
        EXPECT_EQ(readWholeFile(root.file("outside")), "x") << c.name;
    }
}

TEST_F(PackageChecks, ArchiveThatDoesNotListIsRefused)
{
    // A good archive of one 5000-byte file is cut in half for the truncated case; every broken
    // case must fail when it is listed.
    ASSERT_TRUE(writeWholeFile(src("a"), std::string(5000, 'a')));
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
        EXPECT_NE(why.find("does not list cleanly"), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(folderNames(out()), Names{}) << c.name;
    }
}

TEST_F(PackageChecks, WalkRefusesWhatAReleaseNeverHolds)
{
    // Each case rebuilds tree/sub from nothing and plants one item, so an item from an earlier
    // case can't cause a later refusal.
    const std::string tree = out("tree");
    const struct {
        const char* name;
        std::function<bool(const std::string&)> make;
        const char* why;
    } cases[] = {
        {"set-uid file",
         [](const std::string& t) {
             // chmod sets the special bit explicitly after creation, because the creation mode
             // passes through the umask.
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
             // a and b then share one inode with a link count of two.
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
             // sun_path is a fixed array that needs room for the terminator. A longer path makes
             // the maker fail, so the assertion stops the test instead of binding a cut path.
             if (path.size() >= sizeof address.sun_path) return false;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             // bind creates the socket file, and closing the descriptor leaves that file in the
             // tree.
             const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
             ::close(fd);
             return bound;
         },
         "socket"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(kavri::testsupport::removeTree(tree)) << c.name;
        ASSERT_TRUE(root.makeFolder("out/tree/sub")) << c.name;
        ASSERT_TRUE(c.make(tree + "/sub")) << c.name;
        std::string why;
        EXPECT_FALSE(checkTree(tree, why)) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
    ASSERT_TRUE(kavri::testsupport::removeTree(tree));
    ASSERT_TRUE(writeWholeFile(tree + "/sub/file", "x"));
    // A relative link from sub to a file inside the tree passes the walk.
    ASSERT_EQ(::symlink("../sub/file", (tree + "/sub/link").c_str()), 0);
    std::string why;
    EXPECT_TRUE(checkTree(tree, why)) << why;
}

TEST_F(PackageChecks, WithoutLinksOnlyFilesAndFoldersAreUnpacked)
{
    // Under these rules only regular files and folders may be unpacked, and the archive must be
    // gzip.
    UnpackRules strict;
    strict.linksInside = false;
    strict.gzipOnly = true;
    ASSERT_TRUE(writeWholeFile(src("patch/bin/tool"), "tool"));
    ASSERT_TRUE(writeWholeFile(root.file("outside"), "x"));
    std::string why;
    ASSERT_TRUE(unpackArchive(archive({"patch"}), out(), why, strict)) << why;
    EXPECT_EQ(readWholeFile(out("patch/bin/tool")), "tool");
    // Removed so that out/ starts empty for the refusal cases below.
    ASSERT_TRUE(kavri::testsupport::removeTree(out("patch")));

    ASSERT_TRUE(writeWholeFile(src("hard/a"), "x"));
    ASSERT_EQ(::link(src("hard/a").c_str(), src("hard/b").c_str()), 0);
    // The "patch" archive now also holds a link that stays inside, and under strict rules it is
    // still refused.
    ASSERT_EQ(::symlink("bin/tool", src("patch/current").c_str()), 0);
    ASSERT_TRUE(root.makeFolder("src/etc"));
    ASSERT_EQ(::symlink("/etc", src("etc/patch").c_str()), 0);
    ASSERT_EQ(::mkfifo(src("fifo").c_str(), 0644), 0);
    const struct {
        const char* name;
        std::vector<std::string> members;
        bool plain;
        const char* why;
    } cases[] = {
        {"link inside", {"patch"}, false, "not a file or a folder"},
        {"link to /etc", {"etc"}, false, "not a file or a folder"},
        {"hard link", {"hard"}, false, "not a file or a folder"},
        {"FIFO", {"fifo"}, false, "not a file or a folder"},
        {"tar without gzip", {"hard/a"}, true, "does not list cleanly"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With plain set, the case writes an uncompressed package.tar, which gzipOnly refuses at
        // listing time.
        EXPECT_FALSE(unpackArchive(archive(c.members, false, c.plain), out(), why, strict));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(folderNames(out()), Names{});
        EXPECT_EQ(readWholeFile(root.file("outside")), "x");
    }

    // The walk refuses any link too, where one arrived some other way.
    ASSERT_TRUE(writeWholeFile(out("tree/file"), "x"));
    ASSERT_EQ(::symlink("file", out("tree/link").c_str()), 0);
    EXPECT_TRUE(checkTree(out("tree"), why)) << why;
    // The same tree that passes by default fails once links are not allowed.
    EXPECT_FALSE(checkTree(out("tree"), why, false));
    EXPECT_NE(why.find("is a link"), std::string::npos) << why;
}

TEST_F(PackageChecks, TarThatNeverEndsIsKilledAtTheLimit)
{
    ASSERT_TRUE(writeWholeFile(src("patch/a"), "a"));
    // The real tar builds the archive before PATH is changed.
    const std::string package = archive({"patch"});
    // A tar first on PATH that never ends, for the listing and the unpacking alike.
    ASSERT_TRUE(writeWholeFile(root.file("bin/tar"), "#!/bin/sh\nexec sleep 600\n", 0755));
    const std::string path = root.file("bin") + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    kavri::testsupport::ScopedEnv slowTar("PATH", path);
    UnpackRules limited;
    limited.childLimit = std::chrono::milliseconds(200);
    std::string why;
    EXPECT_FALSE(unpackArchive(package, out(), why, limited));
    // 137 is 128 plus 9, a run ended by SIGKILL.
    EXPECT_NE(why.find("tar status 137"), std::string::npos) << why;
    EXPECT_EQ(folderNames(out()), Names{});
}

TEST(PackageMembers, AbsoluteAndParentNamesEscape)
{
    // As these cases expect, any ".." component escapes, even in "a/.." which goes back to the
    // top. Names that merely contain dots, such as "a..b", "..a" or "...", do not escape.
    for (const char* name : {"/etc/x", "../x", "a/../../x", "./..", "a/.."}) EXPECT_TRUE(memberEscapes(name)) << name;
    for (const char* name : {"patch/x", "./patch/", "a..b/c", "..a", "patch/.../x"})
        EXPECT_FALSE(memberEscapes(name)) << name;
}

}  // namespace
