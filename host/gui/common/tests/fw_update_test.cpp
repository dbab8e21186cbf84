// Host firmware installation on real packages made by the system's tar on a medium in a
// temporary KAVRI_ROOT: what the simulated board's actions log and the GUI log show, which
// files arrive, and the boxes of the flow.
#include "gui_common/datafw.h"
#include "gui_common/fw_updater.h"
#include "gui_common/msgbox.h"
#include "gui_common/system_ops.h"

#include "qtlog/logmanager.h"
#include "shellcmd/privileged.h"
#include "shellcmd/run_command.h"
#include "testsupport/actions_log.h"
#include "testsupport/qt_test.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <QMessageBox>
#include <QProgressBar>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using kavri::testsupport::folderNames;
using kavri::testsupport::ScopedEnv;
using Names = std::set<std::string>;

// Read once per process: long enough for any real tar run here, short for the one that hangs.
const ScopedEnv g_childLimit{"KAVRI_TEST_FW_CHILD_LIMIT_MS", "5000"};

// Relative to the temporary root; fwUpgrade unpacks the package here, and scratch() turns this
// folder and names inside it into absolute paths, so components are read from kScratch/patch.
constexpr const char* kScratch = "home/kavri/tmpfw";
// pack() writes every archive to this one file, and manifestWith puts the Manifest in the same
// folder while naming only kavri_fw.tar.gz as its package.
constexpr const char* kPackage = "media/kavri/usb/kavri_fw.tar.gz";

// One entry of the Manifest's components array; manifestWith puts the four strings into the JSON
// text exactly as given, with no escaping.
struct Component {
    std::string type;
    std::string name;
    std::string action;
    std::string destination;
};

// Each test gets a fresh TempRoot, a log manager writing front_panel.log inside it, and
// KAVRI_SIM_FAIL cleared. m_root is declared first, so it is built before the members that use it
// and destroyed after them.
class FwUpdateTest : public ::testing::Test {
protected:
    // An ASSERT failing here stops the test before its body runs, so no test works without a valid
    // root and log.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.valid());
        // The log file lives under the root, so logText() reads only what this test's installs
        // wrote.
        ASSERT_TRUE(m_log.init(QString::fromStdString(m_root.file("log")), "front_panel"));
        // Folders the board has.
        ASSERT_TRUE(m_root.makeFolder("usr/local/bin"));
        // The root gets usr/local/bin and usr/local/share as destination parents; in the shown
        // cases, usr/local is the only tree whose copies are carried out.
        ASSERT_TRUE(m_root.makeFolder("usr/local/share"));
        // etc is made as well, although no component in these tests copies into it.
        ASSERT_TRUE(m_root.makeFolder("etc"));
        // etc/passwd holds "root", so the refusal tests can check that no member, link or copy
        // replaced it.
        ASSERT_TRUE(m_root.writeFile("etc/passwd", "root"));
    }

    // A gzip package of the given members of pkg/ (paths as given with -P).
    void pack(const std::vector<std::string>& members, bool keepNames = false)
    {
        // Tests write files under pkg/ before they call pack, so this makeFolder must succeed on a
        // folder that already exists.
        ASSERT_TRUE(m_root.makeFolder("pkg"));
        ASSERT_TRUE(m_root.makeFolder("media/kavri/usb"));
        // -czf makes a gzip archive that always goes to kPackage and replaces the one from the
        // case before.
        std::vector<std::string> argv{"tar", "-czf", m_root.file(kPackage)};
        // -P keeps leading "/" and ".." in member names; without it tar strips them, and the
        // refusal cases would then pack harmless names.
        if (keepNames) argv.push_back("-P");
        // Names are taken relative to pkg/. A member list may carry its own "-C folder" pair,
        // which changes the folder for the names after it, as the link case does.
        argv.insert(argv.end(), {"-C", m_root.file("pkg")});
        argv.insert(argv.end(), members.begin(), members.end());
        std::string ignored;
        // Only exit status 0 is checked and the output is thrown away. An ASSERT inside a void
        // helper returns only from pack, so the calling test goes on running.
        ASSERT_EQ(kavri::runCommand(argv, &ignored), 0);
    }

    // The record of a firmware Manifest beside the package.
    MANIFEST_DATA* manifestWith(const std::vector<Component>& components)
    {
        // Components are joined with commas; an empty vector gives "components":[], which
        // FlowRefusesWithoutAPackage relies on.
        std::string list;
        for (const Component& c : components) {
            if (!list.empty()) list += ",";
            list += R"({"type":")" + c.type + R"(","name":")" + c.name + R"(","action":")" + c.action +
                    R"(","destination":")" + c.destination + "\"}";
        }
        // The package is named without a folder; the logged package path shows that it is looked
        // up beside the Manifest, in media/kavri/usb.
        const std::string json =
            R"({"name":"Kavri FW","version":"2.0","package":"kavri_fw.tar.gz","components":[)" + list + "]}";
        // Every call rewrites the same Manifest file and gets back its absolute path.
        const std::string path = m_root.create("media/kavri/usb/Manifest", json);
        // Assigning m_data destroys the previous fwData, so each test uses a record only until its
        // next manifestWith call.
        m_data = std::make_unique<fwData>(QStringList{QString::fromStdString(path)});
        // at(0) is the record parsed from the single Manifest path given above.
        return m_data->at(0);
    }

    // fwUpgrade on this thread: its result, checked to be emitted exactly once.
    int install(MANIFEST_DATA* manifest)
    {
        // The thread object is only built and fwUpgrade is called directly, so the work runs on
        // the test thread. A functor connection is direct, so each emit reaches the lambda before
        // fwUpgrade returns.
        fwThread thread(manifest);
        std::vector<int> emitted;
        QObject::connect(&thread, &fwThread::fwUpgraded, [&emitted](int result) { emitted.push_back(result); });
        thread.fwUpgrade();
        // Comparing with a one-element vector fails on no emit, on two emits or on a value other
        // than result(), so count and value are checked together.
        EXPECT_EQ(emitted, std::vector<int>{thread.result()});
        return thread.result();
    }

    // doFWUpdate's result and the texts of the boxes it showed, without the wait box's (it has
    // none; the watch closes it at once and the flow then waits for the thread).
    std::pair<bool, QStringList> flow(MANIFEST_DATA* manifest)
    {
        bool result = false;
        // Every box shown while doFWUpdate runs is recorded by its text; m_parent is the widget
        // the flow places its boxes against.
        QStringList boxes = kavri::testsupport::messageBoxesDuring([&] { result = doFWUpdate(manifest, &m_parent); });
        // The wait box has empty text, so after removal only the result and error boxes remain;
        // any other box with empty text would be dropped too.
        boxes.removeAll(QString());
        return {result, boxes};
    }

    // Without a name this gives the scratch folder itself; scratch("patch/bin") gives
    // <root>/home/kavri/tmpfw/patch/bin.
    std::string scratch(const std::string& name = "") const
    {
        return m_root.file(name.empty() ? kScratch : std::string(kScratch) + "/" + name);
    }
    // The simulated board's record under the root, with one "command => status" string per command
    // in the order they ran.
    std::vector<std::string> actions() const { return kavri::testsupport::recordedActions(m_root.path()); }
    std::string logText() const { return m_root.readFile("log/front_panel.log"); }
    // logged searches the whole log, so within one test it also finds lines left by earlier
    // installs.
    bool logged(const std::string& text) const { return logText().find(text) != std::string::npos; }

    kavri::testsupport::TempRoot m_root;
    // Clears KAVRI_SIM_FAIL for the test; a ScopedEnv inside a test body sets it only until that
    // scope ends.
    ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
    Logger::LogManager m_log;
    // Parent of the flow's boxes; it is never shown itself.
    QWidget m_parent;
    // Keeps the latest fwData alive while install or flow uses the MANIFEST_DATA pointer taken
    // from it.
    std::unique_ptr<fwData> m_data;
};

// Four components run in Manifest order: a file copy, a folder copy (the true argument of
// copyCommandText), a delete inside scratch, and a reboot action. Each must succeed, and no box
// may be shown.
TEST_F(FwUpdateTest, PackageIsInstalledInComponentOrderThenTheHostReboots)
{
    ASSERT_TRUE(m_root.writeFile("pkg/patch/bin/tool", "tool 2.0", 0755));
    ASSERT_TRUE(m_root.writeFile("pkg/patch/share/fonts/a.ttf", "font"));
    // notes.txt exists only so that the delete component has a target in the unpacked package.
    ASSERT_TRUE(m_root.writeFile("pkg/patch/notes.txt", "not installed"));
    pack({"patch"});
    // An earlier installation's scratch folder goes first.
    ASSERT_TRUE(m_root.writeFile(std::string(kScratch) + "/old/file", "old"));
    // Destinations are board paths under /usr/local; the expected commands below show them mapped
    // into the temporary root.
    MANIFEST_DATA* manifest = manifestWith({
        {"file", "bin/tool", "copy", "/usr/local/bin/tool"},
        {"dir", "share", "copy", "/usr/local/share/kavri"},
        {"file", "notes.txt", "delete", ""},
        {"file", "sudo reboot", "action", ""},
    });

    const auto [result, boxes] = flow(manifest);
    EXPECT_TRUE(result);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();
    // The delete runs on the unpacked file in scratch, not on anything in the installed tree.
    EXPECT_EQ(
        actions(),
        (std::vector<std::string>{
            kavri::priv::copyCommandText(scratch("patch/bin/tool"), m_root.file("usr/local/bin/tool")) + " => 0",
            kavri::priv::copyCommandText(scratch("patch/share"), m_root.file("usr/local/share/kavri"), true) + " => 0",
            kavri::priv::removeCommandText(scratch("patch/notes.txt")) + " => 0",
            "sudo reboot => 0",
        }));
    EXPECT_EQ(m_root.readFile("usr/local/bin/tool"), "tool 2.0");
    EXPECT_EQ(m_root.readFile("usr/local/share/kavri/fonts/a.ttf"), "font");
    // Scratch is empty because a "file" reboot action removes the patch folder before the reboot
    // runs.
    EXPECT_EQ(folderNames(scratch()), Names{}) << "the patch folder goes before the reboot";

    const std::string log = logText();
    // Each search starts where the previous line was found, so the lines must appear in this
    // order. at is not moved past a match, so two equal expected lines could both match the same
    // place.
    size_t at = 0;
    for (const std::string& line :
         {"package path:: " + m_root.file(kPackage), std::string("fwThread::fwUpgrade start"),
          std::string("fwThread::fwUpgrade if /tmpfw exists delete folder"),
          std::string("fwThread::fwUpgrade extract file"), std::string("fwThread::fwUpgrade file"),
          std::string("fwThread::fwUpgrade copy"), std::string("fwThread::fwUpgrade dir"),
          std::string("fwThread::fwUpgrade delete"), std::string("fwThread::fwUpgrade action"),
          std::string("fwThread::fwUpgrade rm patch folder before reboot"),
          std::string("fwThread::fwUpgrade completed successfully")}) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " in order in\n" << log;
    }
}

// A "dir" reboot action runs the same command as a "file" one but leaves the unpacked patch folder
// where it is.
TEST_F(FwUpdateTest, RebootAsADirActionKeepsThePatchFolder)
{
    ASSERT_TRUE(m_root.writeFile("pkg/patch/bin/tool", "tool"));
    pack({"patch"});
    EXPECT_EQ(install(manifestWith({{"dir", "sudo reboot", "action", ""}})), kFwUpgradeDone);
    EXPECT_EQ(actions(), std::vector<std::string>{"sudo reboot => 0"});
    // The unpacked file is still there after the reboot, so this kind of action does no clean-up.
    EXPECT_EQ(m_root.readFile(std::string(kScratch) + "/patch/bin/tool"), "tool");
    EXPECT_TRUE(logged("command: sudo reboot"));

    // A copy that fails is a failed component, with the command in the log.
    {
        // With the value "copy", the simulated copy fails; the log line quotes the same command
        // text that copyCommandText builds.
        ScopedEnv failing("KAVRI_SIM_FAIL", "copy");
        // Each install unpacks the same package again, so the copy source patch/bin exists again
        // here.
        EXPECT_EQ(install(manifestWith({{"dir", "bin", "copy", "/usr/local/share/kavri"}})), kFwComponentFailed);
        EXPECT_TRUE(
            logged("fwThread::fwUpgrade failed dir copy command: " +
                   kavri::priv::copyCommandText(scratch("patch/bin"), m_root.file("usr/local/share/kavri"), true)));
        // A failed copy leaves nothing at its destination.
        EXPECT_FALSE(m_root.exists("usr/local/share/kavri"));
    }

    // A reboot that fails is a failed component, after the clean-up of a "file" action.
    ScopedEnv failing("KAVRI_SIM_FAIL", "reboot");
    EXPECT_EQ(install(manifestWith({{"file", "sudo reboot", "action", ""}})), kFwComponentFailed);
    EXPECT_FALSE(m_root.exists(std::string(kScratch) + "/patch"));
    EXPECT_TRUE(logged("fwThread::fwUpgrade failed action command: sudo reboot"));
}

// A name with a space must reach the copy as one argument. A destination ending in "/" puts the
// file inside that folder under its own name.
TEST_F(FwUpdateTest, NameWithASpaceStaysOneWord)
{
    ASSERT_TRUE(m_root.writeFile("pkg/patch/my tool", "tool"));
    pack({"patch"});
    EXPECT_EQ(install(manifestWith({{"file", "my tool", "copy", "/usr/local/bin/"}})), kFwUpgradeDone);
    EXPECT_EQ(m_root.readFile("usr/local/bin/my tool"), "tool");
    // The folder holds only "my tool", so the name was not split into "my" and "tool".
    EXPECT_EQ(folderNames(m_root.file("usr/local/bin")), Names{"my tool"});
}

// Each of three archives holds a member that would land outside scratch: a ".." name, an absolute
// name, or a link to a folder outside. Each is refused whole with kFwPackageNotUnpacked, scratch
// stays empty, and no command runs.
TEST_F(FwUpdateTest, RefusedPackagesLeaveTheScratchFolderEmpty)
{
    ASSERT_TRUE(m_root.writeFile("pkg/patch/a", "a"));
    // "evil" and "outside/x" are the files the parent and absolute members name; they must still
    // read "keep" after every case.
    ASSERT_TRUE(m_root.writeFile("evil", "keep"));
    ASSERT_TRUE(m_root.writeFile("outside/x", "keep"));
    ASSERT_TRUE(m_root.makeFolder("pkg/linked"));
    // pkg/linked/patch is a link to the root's etc folder. Packed without -P it is stored as a
    // link, so unpacking would make patch/ point at a folder outside scratch.
    ASSERT_EQ(::symlink(m_root.file("etc").c_str(), m_root.file("pkg/linked/patch").c_str()), 0);
    const struct {
        const char* what;
        std::vector<std::string> members;
        bool keepNames;
    } cases[] = {
        {"parent member", {"patch", "../evil"}, true},
        {"absolute member", {"patch", m_root.file("outside/x")}, true},
        {"link to a folder outside", {"-C", m_root.file("pkg/linked"), "patch"}, false},
    };
    // The copy component is the same in every case, so any difference in the result comes from the
    // package alone.
    const std::vector<Component> copy{{"file", "a", "copy", "/usr/local/bin/a"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case replaces kPackage, while pkg/ and its files stay from the case before.
        pack(c.members, c.keepNames);
        EXPECT_EQ(install(manifestWith(copy)), kFwPackageNotUnpacked);
        // Even the valid patch member is gone, so a refused package leaves nothing unpacked.
        EXPECT_EQ(folderNames(scratch()), Names{});
        EXPECT_EQ(m_root.readFile("evil"), "keep");
        EXPECT_EQ(m_root.readFile("outside/x"), "keep");
        EXPECT_EQ(m_root.readFile("etc/passwd"), "root");
        EXPECT_FALSE(m_root.exists("usr/local/bin/a"));
    }
    // Across all three cases no command ran.
    EXPECT_TRUE(actions().empty());
    EXPECT_TRUE(logged("fwThread::fwUpgrade failed extracting package " + m_root.file(kPackage)));

    // Not a tar at all, through the flow.
    ASSERT_TRUE(m_root.writeFile(kPackage, "plain text, not a package"));
    const auto [result, boxes] = flow(manifestWith(copy));
    EXPECT_FALSE(result);
    EXPECT_EQ(boxes, QStringList{"Upgrade failed. Error code: -4"});
    EXPECT_EQ(folderNames(scratch()), Names{});
}

// Each case puts one refused component after a good copy of a. The good copy stays applied, the
// install fails with kFwComponentFailed, nothing runs after the first copy, and the log names the
// refused component.
TEST_F(FwUpdateTest, RefusedComponentFailsAfterTheOnesBeforeIt)
{
    ASSERT_TRUE(m_root.writeFile("pkg/patch/a", "a"));
    ASSERT_TRUE(m_root.writeFile("pkg/patch/passwd", "evil"));
    pack({"patch"});
    // Refused copies share this log prefix; the command text that follows it is not compared.
    const std::string copyA = "fwThread::fwUpgrade failed file copy command: ";
    // Cases cover other shell text and the reboot line with a trailing space, destinations that
    // are outside /usr/local, use "..", are relative or are empty, sources that are absolute,
    // empty or climb out of patch/, and type or action words that are unknown or differ in case.
    // An empty action logs nothing after its colon, so the expected text ends in a newline.
    const struct {
        Component component;
        std::string logLine;
    } cases[] = {
        {{"file", "rm -rf /", "action", ""}, "fwThread::fwUpgrade failed action command: rm -rf /"},
        {{"dir", "sudo rm -rf /", "action", ""}, "fwThread::fwUpgrade failed dir action command: sudo rm -rf /"},
        {{"file", "sudo reboot ", "action", ""}, "fwThread::fwUpgrade failed action command: sudo reboot "},
        {{"file", "passwd", "copy", "/etc/passwd"}, copyA},
        {{"file", "passwd", "copy", "bin"}, copyA},
        {{"file", "passwd", "copy", "/usr/local/../../etc/passwd"}, copyA},
        {{"file", "passwd", "copy", "/usr/localx/passwd"}, copyA},
        {{"file", "passwd", "copy", ""}, copyA},
        {{"file", "../../../../etc/passwd", "copy", "/usr/local/bin/p"}, copyA},
        {{"file", m_root.file("pkg/patch/passwd"), "copy", "/usr/local/bin/p"}, copyA},
        {{"file", "", "copy", "/usr/local/bin/p"}, copyA},
        {{"dir", "..", "delete", ""}, "fwThread::fwUpgrade failed dir delete command: "},
        {{"File", "passwd", "copy", "/usr/local/bin/p"}, "fwThread::fwUpgrade unknown component type: File"},
        {{"file", "passwd", "Copy", "/usr/local/bin/p"}, "fwThread::fwUpgrade unknown file action: Copy"},
        {{"dir", "passwd", "move", "/usr/local/bin/p"}, "fwThread::fwUpgrade unknown dir action: move"},
        {{"file", "passwd", "", "/usr/local/bin/p"}, "fwThread::fwUpgrade unknown file action: \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.component.type + " " + c.component.action + " " + c.component.name + " -> " +
                     c.component.destination);
        // Action count and log size are taken before each install, so each case is judged only by
        // what it added.
        const size_t actionsBefore = actions().size();
        // The first time round a does not exist yet, so removeTree must accept a missing path.
        // Removing a each time shows that this install copied it again.
        ASSERT_TRUE(kavri::testsupport::removeTree(m_root.file("usr/local/bin/a")));
        // logFrom marks where this case's log output starts, so the log checks below ignore
        // earlier cases.
        const size_t logFrom = logText().size();
        EXPECT_EQ(install(manifestWith({{"file", "a", "copy", "/usr/local/bin/a"}, c.component})), kFwComponentFailed);
        // The good copy made before the refused component is not undone.
        EXPECT_EQ(m_root.readFile("usr/local/bin/a"), "a") << "the component before stays applied";
        // Exactly one new action, the copy of a.
        EXPECT_EQ(actions().size(), actionsBefore + 1) << "nothing ran after the first copy";
        EXPECT_EQ(m_root.readFile("etc/passwd"), "root");
        EXPECT_FALSE(m_root.exists("usr/local/bin/p"));
        // The relative destination "bin" made no folder of that name in the root.
        EXPECT_FALSE(m_root.exists("bin"));
        EXPECT_NE(logText().find(c.logLine, logFrom), std::string::npos) << logText().substr(logFrom);
        // No "%1" is left in the log, so every placeholder of a log line was filled, even by an
        // empty argument.
        EXPECT_EQ(logText().find("%1", logFrom), std::string::npos) << "every place filled, even with nothing";
        // No case may reach the success line.
        EXPECT_EQ(logText().find("completed successfully", logFrom), std::string::npos);
    }
}

// The package has other/ but no patch/, so each file or folder component fails before any command
// runs, and the unpacked other/ stays in scratch.
TEST_F(FwUpdateTest, PackageWithoutPatchFolderFailsEveryFileComponent)
{
    ASSERT_TRUE(m_root.writeFile("pkg/other/a", "a"));
    pack({"other"});
    for (const Component& component :
         {Component{"file", "a", "copy", "/usr/local/bin/a"}, Component{"dir", "a", "copy", "/usr/local/share/a"},
          Component{"file", "a", "delete", ""}}) {
        SCOPED_TRACE(component.type + " " + component.action);
        EXPECT_EQ(install(manifestWith({component})), kFwComponentFailed);
    }
    EXPECT_TRUE(actions().empty());
    EXPECT_EQ(m_root.readFile(std::string(kScratch) + "/other/a"), "a");
}

TEST_F(FwUpdateTest, MissingManifestEntriesAndScratchFolder)
{
    ASSERT_TRUE(m_root.writeFile("pkg/patch/a", "a"));
    pack({"patch"});
    // A null manifest gives kFwNoManifest and is logged as such.
    EXPECT_EQ(install(nullptr), kFwNoManifest);
    EXPECT_TRUE(logged("fwThread::fwUpgrade: manifest is null"));

    MANIFEST_DATA* manifest = manifestWith({{"file", "a", "copy", "/usr/local/bin/a"}});
    // The appended entry is default-constructed, and the log below reports it as a null component.
    // The copy listed before it is still applied.
    manifest->components.emplace_back();
    EXPECT_EQ(install(manifest), kFwNoManifest);
    EXPECT_EQ(m_root.readFile("usr/local/bin/a"), "a");
    EXPECT_TRUE(logged("fwThread::fwUpgrade: null manifest component"));

    // A file where the home folder should be.
    ASSERT_TRUE(kavri::testsupport::removeTree(m_root.file("home/kavri")));
    ASSERT_TRUE(m_root.writeFile("home/kavri", "a file"));
    EXPECT_EQ(install(manifest), kFwScratchNotCreated);
    EXPECT_EQ(m_root.readFile("home/kavri"), "a file");
}

// Without a manifest, or with a folder where the package file should be, the flow shows one box,
// returns false and never creates scratch.
TEST_F(FwUpdateTest, FlowRefusesWithoutAPackage)
{
    EXPECT_EQ(flow(nullptr), std::make_pair(false, QStringList{"Upgrade failed to start: no manifest."}));
    // A folder with the package's name exists but is not a package file.
    ASSERT_TRUE(m_root.makeFolder("media/kavri/usb/kavri_fw.tar.gz"));
    EXPECT_EQ(flow(manifestWith({})),
              std::make_pair(
                  false, QStringList{"Upgrade package not found:\n" + QString::fromStdString(m_root.file(kPackage))}));
    // The flow stopped before it made the scratch folder.
    EXPECT_FALSE(m_root.exists(kScratch));
}

// RunSytemLinuxCommand starts a program with separate arguments, and RunSystemShellCommand accepts
// only the exact line "sudo reboot".
TEST_F(FwUpdateTest, ChildProcessesRunWithoutAShell)
{
    ASSERT_TRUE(m_root.writeFile("a b", "x"));
    // "a b" is passed as one argument, so test -f finds the file whose name has a space.
    EXPECT_TRUE(fwThread::RunSytemLinuxCommand("test", {"-f", QString::fromStdString(m_root.file("a b"))}));
    // test -f on the missing path "a" exits non-zero, which gives false.
    EXPECT_FALSE(fwThread::RunSytemLinuxCommand("test", {"-f", QString::fromStdString(m_root.file("a"))}));
    // A program that cannot be started also gives false.
    EXPECT_FALSE(fwThread::RunSytemLinuxCommand("no-such-program-kavri", {}));
    // "reboot" run directly as a program is refused, and this is the only line it adds to the
    // actions log.
    EXPECT_FALSE(fwThread::RunSytemLinuxCommand("reboot", {}));

    // Only the allowed command line runs, as its privileged action; no other text reaches a shell.
    const std::string marker = m_root.file("ran");
    // A touch command, extra text after the reboot, a doubled space, upper case and empty text all
    // give false, and no program runs.
    for (const QString& line : {QString::fromStdString("touch " + marker), QStringLiteral("sudo reboot; true"),
                                QStringLiteral("sudo  reboot"), QStringLiteral("SUDO REBOOT"), QString()})
        EXPECT_FALSE(fwThread::RunSystemShellCommand(line)) << line.toStdString();
    // The touch never ran, because no marker file exists.
    EXPECT_FALSE(m_root.exists("ran"));
    // The refused shell lines add nothing; only the refused direct reboot is recorded so far.
    EXPECT_EQ(actions(), std::vector<std::string>{"reboot => -1 (refused: privileged program)"});
    EXPECT_TRUE(fwThread::RunSystemShellCommand("sudo reboot"));
    // The exact line runs as the privileged reboot action and is recorded with status 0.
    EXPECT_EQ(actions().back(), "sudo reboot => 0");
}

// A tar that never ends is killed at the limit; the wait box closed before that, and the flow
// still reports the installation's own result.
TEST_F(FwUpdateTest, TarThatNeverEndsIsKilledAndItsResultStillReported)
{
    ASSERT_TRUE(m_root.writeFile("pkg/patch/a", "a"));
    pack({"patch"});
    // This tar comes first on PATH and sleeps far past the 5000 ms child limit set by
    // g_childLimit.
    ASSERT_TRUE(m_root.writeFile("bin/tar", "#!/bin/sh\nexec sleep 600\n", 0755));
    const char* path = std::getenv("PATH");
    // If PATH is unset, a default is used so the script can still find sleep.
    ScopedEnv slowTar("PATH", m_root.file("bin") + ":" + (path ? path : "/usr/bin:/bin"));
    MANIFEST_DATA* manifest = manifestWith({{"file", "a", "copy", "/usr/local/bin/a"}});
    // With the parent at (100, 50), the wait box is expected at (120, 170), 20 pixels to the right
    // and 120 down.
    m_parent.move(100, 50);

    QSize size;
    int ticks = 0;
    QString informative;
    QRect bar;
    int barMaximum = 0;
    QStringList boxes;
    // The first modal is the wait box. Its properties are read inside the handler because the box
    // is gone once doFWUpdate returns.
    kavri::testsupport::onNextModal([&](QWidget* widget) {
        auto* box = qobject_cast<cMessageBox*>(widget);
        ASSERT_NE(box, nullptr);
        size = box->size();
        ticks = box->tickLimit();
        informative = box->informativeText();
        ASSERT_NE(box->progressBar(), nullptr);
        bar = box->progressBar()->geometry();
        barMaximum = box->progressBar()->bar()->maximum();
        EXPECT_EQ(box->pos(), QPoint(120, 170));
        EXPECT_TRUE(box->isSelfClosing());
        EXPECT_EQ(box->text(), QString());
        EXPECT_EQ(box->font().pixelSize(), 26);
        // The result box follows once the thread has ended.
        kavri::testsupport::onNextModal(
            [&boxes](QWidget* next) {
                auto* critical = qobject_cast<QMessageBox*>(next);
                ASSERT_NE(critical, nullptr);
                boxes << critical->text();
                critical->done(QMessageBox::Ok);
            },
            std::chrono::minutes(2));
        // Closing the wait box at once leaves the flow waiting for the thread to end.
        box->done(0);
    });
    // The flow returns false once the killed tar has failed the installation.
    EXPECT_FALSE(doFWUpdate(manifest, &m_parent));
    // The killed tar gives the same result box as a package that is not a tar.
    EXPECT_EQ(boxes, QStringList{"Upgrade failed. Error code: -4"});
    // Expected layout: a 755 by 162 box, a bar 750 wide at (10, 120), and a bar maximum equal to
    // the 300-tick limit.
    EXPECT_EQ(size, QSize(755, 162));
    EXPECT_EQ(ticks, 300);
    EXPECT_EQ(informative, "Wait until upgrade process finished");
    EXPECT_EQ(bar, QRect(10, 120, 750, 100));
    EXPECT_EQ(barMaximum, 300);
    EXPECT_FALSE(m_root.exists("usr/local/bin/a"));
    // Scratch is left empty after the kill, as after any refused package.
    EXPECT_EQ(folderNames(scratch()), Names{});
}

}  // namespace
