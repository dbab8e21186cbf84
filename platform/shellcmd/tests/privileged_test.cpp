/*
 * Tests the privileged actions of a simulation build, checking each result together with the line
 * it leaves in the actions log under the fixture's temporary root. The fixture clears
 * KAVRI_SIM_FAIL, and tests set KAVRI_ROOT or KAVRI_SIM_FAIL only for their own scope. Cases cover
 * a missing or "/" root, systemctl state kept per unit and across processes, and root scripts that
 * must lie under the root. They also cover release scripts that are only recorded, clock
 * validation, injected failures, MAC parsing, and copy and remove held inside the root without
 * following links out.
 */
#include "shellcmd/privileged.h"
#include "sim_env/sim_env.h"
#include "sim_env/sim_fail.h"

#include "action_log.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;
namespace priv = kavri::priv;

class PrivilegedTest : public ::testing::Test {
protected:
    // Its folder is where recordedActions reads var/log/kavri-actions.log.
    TempRoot m_root;
    // Unsets KAVRI_SIM_FAIL for the test's lifetime, so no failure is injected unless a test asks
    // for one.
    ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
};

TEST_F(PrivilegedTest, RebootIsRecordedNotRun)
{
    // On a hardware build the next lines would really reboot, so the test stops here if it is one.
    ASSERT_FALSE(kavri::hardwareBuild());
    EXPECT_EQ(priv::reboot(), 0);
    EXPECT_EQ(priv::syncDisks(), 0);
    // Still here: nothing rebooted. The record holds one whole line per action.
    EXPECT_EQ(recordedActions(m_root), (std::vector<std::string>{"sudo reboot => 0", "sync => 0"}));
    const std::string log = m_root.readFile("var/log/kavri-actions.log");
    // Without the multiline flag, ^ anchors at the start of the text, so the first record must
    // begin with a UTC time in milliseconds and the pid in brackets.
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[\d+\] sudo reboot)")))
        << log;
}

TEST_F(PrivilegedTest, WithoutARootNothingRunsAndEverythingFails)
{
    // With KAVRI_ROOT unset, each kind of action returns -1.
    ScopedEnv noRoot("KAVRI_ROOT", nullptr);
    EXPECT_EQ(priv::reboot(), -1);
    EXPECT_EQ(priv::systemctl("start", "kavrix.service"), -1);
    EXPECT_EQ(priv::runRootScript(priv::kGetNetConfigScript, {}), -1);
}

TEST_F(PrivilegedTest, TheMachinesOwnRootIsNoSimulationRoot)
{
    // These files are ones a "/" root could otherwise reach; the checks after the calls show they
    // are untouched.
    TempRoot other(false);
    ASSERT_TRUE(other.writeFile("keep.txt", "keep"));
    ScopedEnv slash("KAVRI_ROOT", "/");
    EXPECT_EQ(priv::reboot(), -1);
    EXPECT_EQ(priv::systemctl("stop", "kavrix.service"), -1);
    EXPECT_EQ(priv::removeFile(other.file("keep.txt")), -1);
    EXPECT_EQ(priv::copyFile(other.file("keep.txt"), other.file("copy.txt")), -1);
    EXPECT_EQ(other.readFile("keep.txt"), "keep");
    EXPECT_FALSE(other.exists("copy.txt"));
}

TEST_F(PrivilegedTest, SystemctlKeepsAStatePerUnitAcrossProcesses)
{
    std::string answer;
    // A unit never started answers 3 with "inactive\n", the way systemctl is-active does; an
    // active one answers 0.
    EXPECT_EQ(priv::systemctl("is-active", "kavrix.service", &answer), 3);
    EXPECT_EQ(answer, "inactive\n");
    EXPECT_EQ(priv::systemctl("start", "kavrix.service"), 0);
    EXPECT_EQ(priv::systemctl("is-active", "kavrix.service", &answer), 0);
    EXPECT_EQ(answer, "active\n");
    EXPECT_EQ(priv::systemctl("is-active", "kavri-upgrade.service", &answer), 3) << "units are kept apart";

    // Another process sees the state and changes it for us.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child can only see the start through the state kept on disk, since it checks before
    // touching anything itself.
    if (child == 0) {
        std::string seen;
        const bool wasActive = priv::systemctl("is-active", "kavrix.service", &seen) == 0 && seen == "active\n";
        ::_exit(wasActive && priv::systemctl("stop", "kavrix.service") == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit 0 means the child saw "active" and its stop succeeded.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(priv::systemctl("is-active", "kavrix.service", &answer), 3);
    EXPECT_EQ(answer, "inactive\n");
    EXPECT_EQ(priv::systemctl("restart", "kavrix.service"), 0);
    EXPECT_EQ(priv::systemctl("is-active", "kavrix.service"), 0);

    const std::vector<std::string> actions = recordedActions(m_root);
    // Later lines include the child's records, so only the first two are pinned.
    ASSERT_GE(actions.size(), 4u);
    EXPECT_EQ(actions[0], "sudo systemctl is-active kavrix.service => 3");
    EXPECT_EQ(actions[1], "sudo systemctl start kavrix.service => 0");
}

TEST_F(PrivilegedTest, SystemctlRefusesUnknownActionsAndUnitNames)
{
    struct Case {
        const char* action;
        const char* unit;
    } cases[] = {
        {"enable", "kavrix.service"},
        {"start", "../../etc/passwd"},
        {"start", "-H host"},
        {"start", ""},
        {"start", "a b"},
        {"stop", "x;reboot"},
        {"is-active", ".hidden"},
    };
    for (const Case& c : cases) {
        std::string answer = "old";
        // Each case fails its own rule: an action not allowed, a path, a leading dash, an empty
        // name, a space, a shell separator or a leading dot.
        EXPECT_EQ(priv::systemctl(c.action, c.unit, &answer), -1) << c.action << " " << c.unit;
        // A refusal clears the answer even when it held text before the call.
        EXPECT_EQ(answer, "");
    }
    for (const std::string& action : recordedActions(m_root))
        EXPECT_NE(action.find("=> -1 (refused"), std::string::npos) << action;
    // A refused unit name never becomes a state file.
    EXPECT_FALSE(m_root.exists("var/lib/kavri-sim/units/x;reboot"));
}

TEST_F(PrivilegedTest, RootScriptUnderTheRootRunsWithItsArgumentsAsWords)
{
    // The script prints each argument in brackets and exits 4, so the output shows how many words
    // arrived and the status is passed through.
    ASSERT_TRUE(
        m_root.writeFile("usr/local/bin/mx_set_hostname.sh", "#!/bin/sh\nprintf '[%s]' \"$@\"\necho\nexit 4\n", 0755));
    std::string output;
    EXPECT_EQ(priv::runRootScript(priv::kSetHostnameScript, {"kavri 1", "x;reboot", "$(id)"}, &output), 4);
    EXPECT_EQ(output, "[kavri 1][x;reboot][$(id)]\n");
    const std::vector<std::string> actions = recordedActions(m_root);
    ASSERT_EQ(actions.size(), 1u);
    // Only the start of the line is compared, so the record may carry more after the status.
    EXPECT_EQ(actions[0].rfind("sudo /usr/local/bin/mx_set_hostname.sh kavri 1 x;reboot $(id) => 4", 0), 0u)
        << actions[0];
}

// The simulated board runs scripts from under the root only; a link there leading to a program
// outside (the machine's own script, say) is refused, not followed.
TEST_F(PrivilegedTest, RootScriptLinkLeadingOutOfTheRootIsRefused)
{
    TempRoot outside(false);
    ASSERT_TRUE(outside.writeFile("real.sh", "#!/bin/sh\necho ran > '" + outside.file("ran") + "'\n", 0755));
    ASSERT_TRUE(m_root.makeFolder("usr/local/bin"));
    ASSERT_EQ(::symlink(outside.file("real.sh").c_str(), m_root.file("usr/local/bin/mx_get_net_config.sh").c_str()), 0);
    std::string output;
    EXPECT_EQ(priv::runRootScript(priv::kGetNetConfigScript, {}, &output), -1);
    // The file "ran" would exist only if the outside script had been run through the link.
    EXPECT_FALSE(outside.exists("ran"));
    const std::vector<std::string> actions = recordedActions(m_root);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_NE(actions[0].find("=> -1 (refused"), std::string::npos) << actions[0];
}

TEST_F(PrivilegedTest, MissingRootScriptSucceedsSilentlyAndUnknownScriptsAreRefused)
{
    std::string output = "old";
    // A known script that is not installed under the root counts as success with empty output.
    EXPECT_EQ(priv::runRootScript(priv::kNetworkConfigScript, {"dynamic"}, &output), 0);
    EXPECT_EQ(output, "");
    EXPECT_EQ(priv::runRootScript("rm", {"-rf", "/"}, &output), -1);
    // A name outside the known scripts, or one climbing with "..", is refused; all three calls are
    // still recorded.
    EXPECT_EQ(priv::runRootScript("../bin/mx_get_net_config.sh", {}, &output), -1);
    const std::vector<std::string> actions = recordedActions(m_root);
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0], "sudo /usr/local/bin/mx_kavri_network_config.sh dynamic => 0");
}

// A release script replaces the installed software: the simulated board only records it.
TEST_F(PrivilegedTest, ReleaseScriptIsRecordedNeverRun)
{
    // Resets the count so that "3" in the failure spec counts calls made from here.
    kavri::resetSimFailureCounts("script");
    const std::string release = m_root.file("upgrade/rel 1");
    ASSERT_TRUE(m_root.writeFile("upgrade/rel 1/install_release.sh", "#!/bin/sh\ntouch \"$1/ran\"\n", 0755));
    EXPECT_EQ(priv::runReleaseScript(release), 0);
    {
        // The third call since the reset fails, with status 7.
        ScopedEnv fail("KAVRI_SIM_FAIL", "script:install_release.sh:3:7");
        // The folder is used as given: the record shows release + "//install_release.sh" and the
        // trailing slash kept as the argument.
        EXPECT_EQ(priv::runReleaseScript(release + "/"), 0);
        EXPECT_EQ(priv::runReleaseScript(release), 7);
    }
    // The script would touch "$1/ran", so its absence shows no run happened, not even the one with
    // the injected failure.
    EXPECT_FALSE(m_root.exists("upgrade/rel 1/ran"));
    const std::string script = release + "/install_release.sh ";
    EXPECT_EQ(recordedActions(m_root), (std::vector<std::string>{script + release + " => 0",
                                                                 release + "//install_release.sh " + release + "/ => 0",
                                                                 script + release + " => 7 (injected failure)"}));
}

TEST_F(PrivilegedTest, ReleaseFolderMustBeAbsoluteWithoutControlCharacters)
{
    // The last case keeps its NUL through the explicit length of 6. Read as a C string, it would
    // end early as the absolute "/rel".
    const std::string cases[] = {"",
                                 "upgrade/rel",
                                 "./rel",
                                 m_root.file("rel\n/x"),
                                 m_root.file("rel\tx"),
                                 m_root.file("rel\x7f"),
                                 std::string("/rel\0x", 6)};
    for (const std::string& folder : cases) EXPECT_EQ(priv::runReleaseScript(folder), -1) << folder;
    const std::vector<std::string> actions = recordedActions(m_root);
    // Every refusal also leaves one log line.
    ASSERT_EQ(actions.size(), std::size(cases));
    for (const std::string& action : actions) EXPECT_NE(action.find("=> -1 (refused"), std::string::npos) << action;
}

TEST_F(PrivilegedTest, ClockIsValidatedThenRecorded)
{
    struct Case {
        priv::ClockSetting setting;
        bool valid;
    } cases[] = {
        {{2026, 12, 14, 18, 30}, true},
        {{1970, 1, 1, 0, 0}, true},
        {{2099, 12, 31, 23, 59}, true},
        {{1969, 12, 31, 0, 0}, false},
        {{2100, 1, 1, 0, 0}, false},
        {{2026, 0, 1, 0, 0}, false},
        {{2026, 13, 1, 0, 0}, false},
        {{2026, 1, 0, 0, 0}, false},
        {{2026, 1, 32, 0, 0}, false},
        {{2026, 1, 1, 24, 0}, false},
        {{2026, 1, 1, -1, 0}, false},
        {{2026, 1, 1, 0, 60}, false},
        // Days per month, and 29 February in leap years only (2000 is one, 2100 is out of range).
        {{2025, 2, 31, 10, 0}, false},
        {{2025, 2, 29, 0, 0}, false},
        {{2024, 2, 29, 0, 0}, true},
        {{2000, 2, 29, 0, 0}, true},
        {{2025, 2, 28, 0, 0}, true},
        {{2025, 4, 31, 0, 0}, false},
        {{2025, 4, 30, 0, 0}, true},
        {{2025, 6, 31, 0, 0}, false},
        {{2025, 9, 31, 0, 0}, false},
        {{2025, 11, 31, 0, 0}, false},
        {{2025, 7, 31, 0, 0}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(priv::clockSettingValid(c.setting), c.valid);
        EXPECT_EQ(priv::setClock(c.setting), c.valid ? 0 : -1);
    }
    const std::vector<std::string> actions = recordedActions(m_root);
    ASSERT_EQ(actions.size(), std::size(cases));
    // The fields run year, month, day, hour, minute; {2026, 12, 14, 18, 30} becomes the
    // MMDDhhmmYYYY text 121418302026.
    EXPECT_EQ(actions[0], "sudo date 121418302026 => 0");
}

TEST_F(PrivilegedTest, InjectedFailuresFailOnlyTheNamedActions)
{
    ASSERT_TRUE(m_root.writeFile("usr/local/bin/mx_get_net_config.sh", "#!/bin/sh\ntouch \"$KAVRI_ROOT/ran\"\n", 0755));
    ASSERT_TRUE(m_root.writeFile("sys/class/net/usb0/address", "02:00:00:00:00:01\n"));
    // Names are split at commas with spaces tolerated; "systemctl:start" names one action only,
    // and a named action fails with status 1.
    ScopedEnv fail("KAVRI_SIM_FAIL", "reboot, systemctl:start,script:mx_get_net_config.sh,clock,sync,mac,remove");
    std::array<uint8_t, 6> mac{};
    ASSERT_TRUE(m_root.writeFile("scratch/file", "x"));

    EXPECT_EQ(priv::reboot(), 1);
    EXPECT_EQ(priv::syncDisks(), 1);
    EXPECT_EQ(priv::setClock({2026, 1, 1, 0, 0}), 1);
    EXPECT_EQ(priv::systemctl("start", "kavrix.service"), 1);
    // The failed start left the unit inactive (3).
    EXPECT_EQ(priv::systemctl("is-active", "kavrix.service"), 3) << "a failed start changes nothing";
    EXPECT_EQ(priv::systemctl("stop", "kavrix.service"), 0) << "only start was asked to fail";
    std::string output = "old";
    EXPECT_EQ(priv::runRootScript(priv::kGetNetConfigScript, {}, &output), 1);
    EXPECT_EQ(output, "");
    EXPECT_FALSE(m_root.exists("ran"));
    // Only mx_get_net_config.sh was named, so the network script, which is not installed, still
    // succeeds.
    EXPECT_EQ(priv::runRootScript(priv::kNetworkConfigScript, {"dynamic"}), 0);
    // The address file is valid, so only the injected "mac" failure can explain false.
    EXPECT_FALSE(priv::macAddress("usb0", mac));
    EXPECT_EQ(priv::removeFile(m_root.file("scratch/file")), 1);
    EXPECT_TRUE(m_root.exists("scratch/file"));
    EXPECT_EQ(recordedActions(m_root).front(), "sudo reboot => 1 (injected failure)");
}

TEST_F(PrivilegedTest, MacAddressComesFromTheSimulatedSysfs)
{
    ASSERT_TRUE(m_root.writeFile("sys/class/net/usb0/address", "02:1a:2B:3c:4d:5e\n"));
    std::array<uint8_t, 6> mac{};
    ASSERT_TRUE(priv::macAddress("usb0", mac));
    // Hex digits are accepted in either case.
    EXPECT_EQ(mac, (std::array<uint8_t, 6>{0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}));

    // Each content breaks the format: five groups, a non-hex digit, seven groups, empty, no
    // separators, a one-digit group with a trailing colon, and dashes.
    const char* badContents[] = {"02:1a:2b:3c:4d\n", "02:1a:2b:3c:4d:5g\n", "02:1a:2b:3c:4d:5e:6f\n", "",
                                 "021a2b3c4d5e\n",   "2:1a:2b:3c:4d:5e:\n", "02-1a-2b-3c-4d-5e\n"};
    for (const char* content : badContents) {
        ASSERT_TRUE(m_root.writeFile("sys/class/net/eth9/address", content));
        EXPECT_FALSE(priv::macAddress("eth9", mac)) << content;
        // mac still held the usb0 address, so this shows a failed parse zeroes it.
        EXPECT_EQ(mac, (std::array<uint8_t, 6>{}));
    }
    // Names are refused when empty, climbing, holding a slash, absent or 26 characters long.
    for (const char* name : {"", "..", "../usb0", "usb0/..", "nosuch0", "an-interface-name-too-long"})
        EXPECT_FALSE(priv::macAddress(name, mac)) << name;
}

TEST_F(PrivilegedTest, CopyAndRemoveActOnlyInsideTheRoot)
{
    TempRoot outside(false);
    ASSERT_TRUE(outside.writeFile("keep.txt", "keep"));
    ASSERT_TRUE(m_root.writeFile("scratch/patch/app.bin", "new"));
    ASSERT_TRUE(m_root.makeFolder("usr/local/kavri"));
    // "escape" is a link inside the root to the outside folder, for checks that pass through it.
    ASSERT_EQ(::symlink(outside.path().c_str(), m_root.file("escape").c_str()), 0);

    EXPECT_EQ(priv::copyFile(m_root.file("scratch/patch/app.bin"), m_root.file("usr/local/kavri/app.bin")), 0);
    EXPECT_EQ(m_root.readFile("usr/local/kavri/app.bin"), "new");
    EXPECT_EQ(priv::copyFile(m_root.file("scratch/patch"), m_root.file("usr/local/kavri/patch"), true), 0);
    EXPECT_EQ(m_root.readFile("usr/local/kavri/patch/app.bin"), "new");
    EXPECT_EQ(priv::removeFile(m_root.file("scratch/patch"), true), 0);
    EXPECT_FALSE(m_root.exists("scratch/patch"));

    EXPECT_EQ(priv::copyFile(m_root.file("usr/local/kavri/app.bin"), outside.file("keep.txt")), -1);
    EXPECT_EQ(priv::copyFile(m_root.file("usr/local/kavri/app.bin"), m_root.file("escape/keep.txt")), -1);
    EXPECT_EQ(priv::removeFile(outside.file("keep.txt")), -1);
    EXPECT_EQ(priv::removeFile(m_root.file("escape/keep.txt")), -1);
    // The root's own last name lies in its parent folder, which is outside, so the root cannot
    // remove itself.
    EXPECT_EQ(priv::removeFile(m_root.path(), true), -1);
    EXPECT_EQ(outside.readFile("keep.txt"), "keep");
}

TEST_F(PrivilegedTest, CommandTextsAreWhatTheActionsLogShows)
{
    ASSERT_TRUE(m_root.writeFile("scratch/patch/a b", "x"));
    ASSERT_TRUE(m_root.makeFolder("usr/local"));
    const std::string source = m_root.file("scratch/patch");
    const std::string target = m_root.file("usr/local/copy");
    EXPECT_EQ(priv::copyFile(source, target, true), 0);
    EXPECT_EQ(priv::copyFile(source + "/a b", target + "/c"), 0);
    EXPECT_EQ(priv::removeFile(source + "/a b"), 0);
    EXPECT_EQ(priv::removeFile(source, true), 0);
    EXPECT_EQ(recordedActions(m_root), (std::vector<std::string>{
                                           priv::copyCommandText(source, target, true) + " => 0",
                                           priv::copyCommandText(source + "/a b", target + "/c") + " => 0",
                                           priv::removeCommandText(source + "/a b") + " => 0",
                                           priv::removeCommandText(source, true) + " => 0",
                                       }));
    // Words are joined with spaces and no quoting, with "--" before the paths; a plain remove uses
    // -f.
    EXPECT_EQ(priv::copyCommandText("/a b", "/c", true), "sudo cp -r -- /a b /c");
    EXPECT_EQ(priv::removeCommandText("/a b"), "sudo rm -f -- /a b");
}

// The folder of a path can be inside the root while its last name is a link leading out.
TEST_F(PrivilegedTest, LinksInsideTheRootLeadingOutAreNotFollowed)
{
    TempRoot outside(false);
    ASSERT_TRUE(outside.writeFile("keep.txt", "keep"));
    ASSERT_TRUE(outside.writeFile("folder/inner.txt", "inner"));
    ASSERT_TRUE(m_root.writeFile("new.txt", "new"));
    ASSERT_TRUE(m_root.makeFolder("into"));
    ASSERT_EQ(::symlink(outside.file("keep.txt").c_str(), m_root.file("file-link").c_str()), 0);
    ASSERT_EQ(::symlink(outside.file("folder").c_str(), m_root.file("folder-link").c_str()), 0);
    ASSERT_EQ(::symlink(outside.file("keep.txt").c_str(), m_root.file("into/new.txt").c_str()), 0);

    // The target's folder is inside, but its last name is a link to an outside file, so it is
    // refused.
    EXPECT_EQ(priv::copyFile(m_root.file("new.txt"), m_root.file("file-link")), -1);
    EXPECT_EQ(priv::copyFile(m_root.file("new.txt"), m_root.file("folder-link")), -1);
    // Copying into "into" would write into/new.txt, a link leading out, so it is refused.
    EXPECT_EQ(priv::copyFile(m_root.file("new.txt"), m_root.file("into")), -1);
    // The trailing slash is trimmed first, then the folder link is followed and found to lead out.
    EXPECT_EQ(priv::removeFile(m_root.file("folder-link") + "/", true), -1);
    EXPECT_EQ(outside.readFile("keep.txt"), "keep");
    EXPECT_EQ(outside.readFile("folder/inner.txt"), "inner");
    EXPECT_FALSE(outside.exists("folder/new.txt"));

    // The link itself is inside the root and may go.
    EXPECT_EQ(priv::removeFile(m_root.file("file-link")), 0);
    EXPECT_FALSE(m_root.exists("file-link"));
    EXPECT_EQ(outside.readFile("keep.txt"), "keep");
}

TEST_F(PrivilegedTest, ConcurrentRecordsStayWholeLines)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i) priv::syncDisks();
        });
    for (std::thread& t : threads) t.join();
    const std::vector<std::string> actions = recordedActions(m_root);
    // 4 threads times 50 syncs give 200 lines, and each equals "sync => 0", so no two records
    // interleave.
    ASSERT_EQ(actions.size(), 200u);
    for (const std::string& action : actions) EXPECT_EQ(action, "sync => 0");
}

}  // namespace
