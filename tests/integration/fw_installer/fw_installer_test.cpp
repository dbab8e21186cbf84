// fw_installer run as a real process in its own root, with the waits shortened: what it
// printed, logged and recorded, and what it left of the marks and the upgrade folders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "testsupport/actions_log.h"
#include "testsupport/child_process.h"
#include "testsupport/temp_root.h"

namespace {

using namespace kavri::testsupport;
using Commands = std::vector<std::string>;

// The upgrade folder relative to the temporary root, without a leading slash; the root's file()
// turns it and the paths built on it into absolute paths.
const std::string kUpgrade = "home/kavri/orvak/upgrade/";
// The init mark holds the path of the release folder to install. An empty or missing mark means
// nothing is staged.
const std::string kInitMark = kUpgrade + "upgrade_init_done.txt";
// After a successful installation this mark holds kDeleteMarkText. Its presence makes the next
// start empty the previous installation's folders.
const std::string kDeleteMark = kUpgrade + "upgrade_delete_ver_ready.txt";
constexpr const char* kDeleteMarkText = "Ready for delete version files after upgrade FW";
constexpr const char* kStop = "sudo systemctl stop kavri.service";
constexpr const char* kStart = "sudo systemctl start kavri.service";
// The whole standard output of a run that reaches its end. The tests compare it exactly, so any
// extra printed line fails them.
constexpr const char* kBanner =
    "[upgrade FW service] upgrade fw service version 1.0.13\n[upgrade FW service]: portable device type\n";

struct Outcome {
    ExitStatus status;
    std::string output;
};

// One host root: its upgrade folder, fw_installer runs in it, what they recorded.
class InstallerRoot {
public:
    bool valid() const { return m_root.valid(); }
    const TempRoot& root() const { return m_root; }

    // Runs fw_installer once and waits for it to end. The two millisecond settings shorten the
    // installer's waits and its reboot delay to 1 ms each. simFail lists, comma-separated, the
    // simulated steps that should fail; the default passes the variable with no names.
    Outcome run(const std::string& simFail = "") const
    {
        ChildProcess child;
        ChildOptions options;
        options.environment = {m_root.environmentEntry(), "KAVRI_TEST_FW_INSTALLER_WAIT_MS=1",
                               "KAVRI_TEST_FW_INSTALLER_REBOOT_MS=1", "KAVRI_SIM_FAIL=" + simFail};
        // This is EXPECT rather than ASSERT because the helper returns a value. A failed start is
        // reported, and the wait and the output still follow.
        EXPECT_TRUE(child.start(programPath("fw_installer"), options)) << child.errorText();
        // A hung installer fails after 60 seconds instead of blocking the suite.
        const ExitStatus status = child.wait(std::chrono::seconds(60));
        return {status, child.stdoutText()};
    }
    // A release folder below the upgrade folder; its path as the maintenance server writes it.
    std::string release(const std::string& name = "host_sw/rel") const
    {
        EXPECT_TRUE(m_root.makeFolder(kUpgrade + name));
        return m_root.file(kUpgrade + name);
    }
    // Writes the text as it stands, empty or not. The tests use this to stage valid, empty and
    // malformed marks.
    bool mark(const std::string& text) const { return m_root.writeFile(kInitMark, text); }
    std::string file(const std::string& relative) const { return m_root.file(relative); }
    Commands commands() const { return recordedCommands(m_root.path()); }
    bool logged(const std::string& text) const { return m_root.logged(text); }

private:
    TempRoot m_root{false};
};

// The command line the installer records for the script: the script inside the folder, with the
// folder as its one argument. For example, "/r/rel" gives "/r/rel/install_release.sh /r/rel".
std::string scriptCall(const std::string& folder)
{
    return folder + "/install_release.sh " + folder;
}

TEST(FwInstaller, StagedReleaseIsInstalledMarksSwappedAndTheHostRebooted)
{
    // These cases show how trailing slashes on the mark carry into the argument. "rel" and "rel/"
    // both give "rel", while "rel//" gives "rel/", so one trailing slash is dropped.
    struct Case {
        const char* markEnd;      // after the release folder in the mark
        const char* argumentEnd;  // after it in the script's argument
    } cases[] = {{"", ""}, {"/", ""}, {"//", "/"}};
    for (const Case& c : cases) {
        InstallerRoot host;
        ASSERT_TRUE(host.valid());
        const std::string folder = host.release();
        ASSERT_TRUE(host.mark(folder + c.markEnd));
        const Outcome outcome = host.run();
        EXPECT_TRUE(outcome.status.exited && outcome.status.code == 0) << outcome.status.describe();
        EXPECT_EQ(outcome.output, kBanner);
        // The service is stopped before the script runs, and the run ends in sync and reboot. No
        // systemctl start is recorded on this path.
        EXPECT_EQ(host.commands(), (Commands{kStop, scriptCall(folder + c.argumentEnd), "sync", "sudo reboot"}))
            << c.markEnd;
        // A success replaces the init mark with the delete mark, so a second run finds nothing
        // staged.
        EXPECT_FALSE(host.root().exists(kInitMark)) << c.markEnd;
        EXPECT_EQ(host.root().readFile(kDeleteMark), kDeleteMarkText) << c.markEnd;
        EXPECT_TRUE(host.root().loggedLine("[upgrade FW service] rebooting now"));
        EXPECT_TRUE(host.root().loggedLine("Kavri service started"));
    }
}

// A script that fails every time is tried once per pass; the host service this run stopped
// runs again afterwards, and a failed reboot leaves the passes to wait out the rest.
TEST(FwInstaller, FailuresKeepTheOldSoftwareRunning)
{
    // attempts counts stop-plus-script pairs. A script that always fails is retried for 10 passes.
    // A failed reboot comes after a successful script, so there is one attempt and the marks are
    // swapped.
    struct Case {
        const char* simFail;
        int attempts;
        bool rebootRecorded;
        bool serviceStarted;
        bool markKept;
    } cases[] = {
        {"script:install_release.sh", 10, false, true, true},
        // Never stopped by this run, so not started either.
        {"script:install_release.sh,systemctl:stop", 10, false, false, true},
        {"reboot", 1, true, false, false},
    };
    for (const Case& c : cases) {
        InstallerRoot host;
        ASSERT_TRUE(host.valid());
        const std::string folder = host.release();
        ASSERT_TRUE(host.mark(folder));
        const Outcome outcome = host.run(c.simFail);
        EXPECT_TRUE(outcome.status.exited && outcome.status.code == 0) << outcome.status.describe();
        Commands expected;
        // Every pass stops the service again before its own script call, so the pairs repeat.
        for (int i = 0; i < c.attempts; ++i) expected.insert(expected.end(), {kStop, scriptCall(folder)});
        if (c.rebootRecorded) expected.insert(expected.end(), {"sync", "sudo reboot"});
        // The start comes once, after all the passes, and only when the stop did not fail.
        if (c.serviceStarted) expected.push_back(kStart);
        EXPECT_EQ(host.commands(), expected) << c.simFail;
        // In each case exactly one of the two marks is left.
        EXPECT_EQ(host.root().exists(kInitMark), c.markKept) << c.simFail;
        EXPECT_EQ(host.root().exists(kDeleteMark), !c.markKept) << c.simFail;
    }
}

// A mark that stays after a success must not install the release again at the next pass or
// start: it is emptied, and when even that fails the installer stops where it is.
TEST(FwInstaller, ReleaseIsNeverInstalledTwice)
{
    // The first case fails to delete the mark: it is emptied, and the install still ends in a
    // reboot. In the second case emptying also fails, so the run stops before sync and reboot,
    // logs "cannot empty", and leaves the mark as staged.
    struct Case {
        const char* simFail;
        bool rebooted;
        const char* markLeft;  // "*": the folder as staged
    } cases[] = {{"mark:delete", true, ""}, {"mark:delete,mark:empty", false, "*"}};
    for (const Case& c : cases) {
        InstallerRoot host;
        ASSERT_TRUE(host.valid());
        const std::string folder = host.release();
        ASSERT_TRUE(host.mark(folder));
        const Outcome outcome = host.run(c.simFail);
        EXPECT_TRUE(outcome.status.exited && outcome.status.code == 0) << outcome.status.describe();
        Commands expected{kStop, scriptCall(folder)};
        if (c.rebooted) expected.insert(expected.end(), {"sync", "sudo reboot"});
        EXPECT_EQ(host.commands(), expected) << c.simFail;
        // The "*" placeholder is swapped for the staged folder, whose path is only known at run
        // time.
        EXPECT_EQ(host.root().readFile(kInitMark), std::string(c.markLeft) == "*" ? folder : c.markLeft) << c.simFail;
        EXPECT_EQ(host.root().exists(kDeleteMark), c.rebooted) << c.simFail;
        EXPECT_EQ(host.logged("cannot empty"), !c.rebooted) << c.simFail;
    }
}

TEST(FwInstaller, EmptyOrMissingMarkMeansWaiting)
{
    // The false case has no mark file at all. The true case has an empty one, which must be left
    // in place.
    for (const bool markFile : {false, true}) {
        InstallerRoot host;
        ASSERT_TRUE(host.valid());
        if (markFile) {
            ASSERT_TRUE(host.mark(""));
        }
        const Outcome outcome = host.run();
        EXPECT_TRUE(outcome.status.exited && outcome.status.code == 0) << outcome.status.describe();
        EXPECT_EQ(outcome.output, kBanner);
        EXPECT_EQ(host.commands(), Commands{}) << markFile;
        EXPECT_EQ(host.root().exists(kInitMark), markFile);
        EXPECT_FALSE(host.logged("lline is")) << markFile;
    }
}

// Taken as it stands, such a mark would start a script elsewhere, or under a cut or spliced path.
TEST(FwInstaller, MarkNotNamingAFolderInsideTheUpgradeFolderIsRefused)
{
    // A separate root outside the host's upgrade folder, holding a runnable script that the "link
    // out" case points at.
    TempRoot outside(false);
    ASSERT_TRUE(outside.writeFile("rel/install_release.sh", "#!/bin/sh\n", 0755));
    struct Case {
        const char* name;
        // Captureless lambdas convert to this function pointer. Each one builds its mark only
        // after the host root exists, because several of them need its paths.
        std::string (*mark)(const InstallerRoot&, const TempRoot& outside);
    } cases[] = {
        {"system folder", [](const InstallerRoot&, const TempRoot&) { return std::string("/etc"); }},
        {"link out",
         [](const InstallerRoot& h, const TempRoot& o) {
             // A link inside host_sw whose target is the outside release. Its path lies in the
             // upgrade folder, but it resolves elsewhere.
             EXPECT_EQ(::symlink(o.file("rel").c_str(), h.file(kUpgrade + "host_sw/out").c_str()), 0);
             return h.file(kUpgrade + "host_sw/out");
         }},
        {"dot-dot out",
         [](const InstallerRoot& h, const TempRoot&) { return h.file(kUpgrade + "host_sw/rel/../../.."); }},
        {"600 characters", [](const InstallerRoot& h,
                              const TempRoot&) { return h.file(kUpgrade + "host_sw/rel/") + std::string(600, 'a'); }},
        {"512 characters",
         [](const InstallerRoot& h, const TempRoot&) {
             const std::string folder = h.file(kUpgrade + "host_sw/rel");
             // Pads the path with slashes to exactly 512 characters. For example, a 90-character
             // folder gets 422 slashes.
             return folder + std::string(512 - folder.size(), '/');
         }},
        {"relative", [](const InstallerRoot&, const TempRoot&) { return kUpgrade + "host_sw/rel"; }},
        {"line end", [](const InstallerRoot& h, const TempRoot&) { return h.file(kUpgrade + "host_sw/rel") + "\n"; }},
        {"NUL inside", [](const InstallerRoot& h,
                          const TempRoot&) { return h.file(kUpgrade + "host_sw/rel") + std::string(1, '\0') + "x"; }},
        {"missing folder", [](const InstallerRoot& h, const TempRoot&) { return h.file(kUpgrade + "host_sw/gone"); }},
        {"the upgrade folder", [](const InstallerRoot& h, const TempRoot&) { return h.file(kUpgrade); }},
        {"a file",
         [](const InstallerRoot& h, const TempRoot&) { return h.file(kUpgrade + "host_sw/rel/install_release.sh"); }},
    };
    for (const Case& c : cases) {
        InstallerRoot host;
        ASSERT_TRUE(host.valid());
        // Every host gets a real, executable script. Any case that slipped through would therefore
        // be recorded as a script call rather than failing for lack of a file.
        ASSERT_TRUE(host.root().writeFile(kUpgrade + "host_sw/rel/install_release.sh", "#!/bin/sh\n", 0755));
        const std::string mark = c.mark(host, outside);
        ASSERT_TRUE(host.mark(mark)) << c.name;
        const Outcome outcome = host.run();
        EXPECT_TRUE(outcome.status.exited && outcome.status.code == 0) << c.name << outcome.status.describe();
        EXPECT_EQ(host.commands(), Commands{}) << c.name;
        EXPECT_TRUE(host.logged("[upgrade FW service]:main release folder refused: ")) << c.name;
        // A refused mark is left untouched, byte for byte, including an embedded NUL or line end.
        EXPECT_EQ(host.root().readFile(kInitMark), mark) << c.name;
        EXPECT_FALSE(host.root().exists(kDeleteMark)) << c.name;
    }
}

// After an installation the next start empties the module folder's files and the family
// folder as "rm -f kavrix/*" and "rm -rf portable/*" would, without following a link.
TEST(FwInstaller, NextStartDeletesThePreviousInstallation)
{
    InstallerRoot host;
    ASSERT_TRUE(host.valid());
    // The first run installs the release and writes the delete mark that the second run acts on.
    ASSERT_TRUE(host.mark(host.release()));
    ASSERT_TRUE(host.run().status.exited);
    ASSERT_TRUE(host.root().exists(kDeleteMark));

    TempRoot outside(false);
    ASSERT_TRUE(outside.writeFile("keep.txt", "keep"));
    ASSERT_TRUE(outside.writeFile("tree/inner.txt", "inner"));
    const TempRoot& r = host.root();
    // Covers hidden entries and nested folders, in both the module folder and the family folder.
    for (const char* file : {"kavrix/zrx_module_1.tar.gz", "kavrix/.hidden", "kavrix/sub/file", "portable/app.bin",
                             "portable/.hidden", "portable/patch/bin/x", "portable/patch/.cfg"})
        ASSERT_TRUE(r.writeFile(kUpgrade + file, "x"));
    // These links point outside the root. Their targets must survive the deletion, which shows
    // that links are removed rather than followed.
    ASSERT_EQ(::symlink(outside.file("keep.txt").c_str(), r.file(kUpgrade + "kavrix/link").c_str()), 0);
    ASSERT_EQ(::symlink(outside.file("tree").c_str(), r.file(kUpgrade + "portable/tree-link").c_str()), 0);
    // The first run's commands are counted here, so the final check sees only what the second run
    // added.
    const size_t recorded = host.commands().size();

    const Outcome outcome = host.run();
    EXPECT_TRUE(outcome.status.exited && outcome.status.code == 0) << outcome.status.describe();
    // Only the plain entries and the link are gone. ".hidden" survives because the glob skips dot
    // entries, and "sub" survives because rm -f does not remove folders.
    EXPECT_EQ(folderNames(r.file(kUpgrade + "kavrix")), (std::set<std::string>{".hidden", "sub"}));
    EXPECT_EQ(folderNames(r.file(kUpgrade + "kavrix/sub")), std::set<std::string>{"file"});
    // Unlike the module folder, the family folder also loses its subfolder and its folder link,
    // but not ".hidden".
    EXPECT_EQ(folderNames(r.file(kUpgrade + "portable")), std::set<std::string>{".hidden"});
    EXPECT_EQ(outside.readFile("keep.txt"), "keep");
    EXPECT_EQ(outside.readFile("tree/inner.txt"), "inner");
    EXPECT_FALSE(r.exists(kDeleteMark));
    // A folder in the module folder stays, as rm -f leaves it, and fails the step.
    EXPECT_TRUE(r.loggedLine("[upgrade FW service]: remove all KavriX module(s) failed!"));
    EXPECT_TRUE(r.loggedLine("[upgrade FW service]: clean portable old installation files: OK"));
    EXPECT_EQ(host.commands().size(), recorded) << "nothing staged, nothing run";
}

TEST(FwInstaller, MissingCleanUpFoldersAreLoggedAndTheProgramGoesOn)
{
    InstallerRoot host;
    ASSERT_TRUE(host.valid());
    // The delete mark is written without a first installation, so the kavrix and portable folders
    // do not exist when the cleanup runs.
    ASSERT_TRUE(host.root().writeFile(kDeleteMark, kDeleteMarkText));
    ASSERT_TRUE(host.mark(host.release()));
    const Outcome outcome = host.run();
    EXPECT_TRUE(outcome.status.exited && outcome.status.code == 0) << outcome.status.describe();
    EXPECT_TRUE(host.root().loggedLine("[upgrade FW service]: remove all KavriX module(s) failed!"));
    EXPECT_TRUE(host.root().loggedLine("[upgrade FW service]: clean portable old installation files: failed"));
    // These are the four commands of a successful install: stop, script, sync and reboot.
    EXPECT_EQ(host.commands().size(), 4u) << "the staged release is still installed";
    EXPECT_EQ(host.root().readFile(kDeleteMark), kDeleteMarkText) << "written again by this installation";
}

TEST(FwInstaller, SimulationBuildNeedsARoot)
{
    ChildProcess child;
    ChildOptions options;
    // This is the only environment entry: an empty root with none of the wait overrides. The
    // program must end with code 1 before it prints its banner.
    options.environment = {"KAVRI_ROOT="};
    ASSERT_TRUE(child.start(programPath("fw_installer"), options)) << child.errorText();
    const ExitStatus status = child.wait(std::chrono::seconds(60));
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
    EXPECT_EQ(child.stdoutText(), "");
}

}  // namespace
