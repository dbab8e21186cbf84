// Only the programs a command starts are judged, never its arguments: ordinary commands run in
// simulation, privileged ones are only recorded, whichever way they are started.
#include "shellcmd.h"
#include "shellcmd/run_command.h"

#include "action_log.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavri::testsupport::readWholeFile;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;

// A command as a shell text (run_system_cmd, read_system_cmd) or as an argument vector.
struct Command {
    std::string text;
    std::vector<std::string> argv;

    std::string shown() const { return argv.empty() ? text : "argv: " + argv.front() + " ..."; }

    int run(std::string& output) const
    {
        if (!argv.empty()) return kavri::runCommand(argv, &output);
        char buffer[512];
        const int result = read_system_cmd(text.c_str(), buffer, sizeof buffer);
        output = buffer;
        return result;
    }
};

Command text(std::string command)
{
    return {std::move(command), {}};
}

Command argv(std::vector<std::string> words)
{
    return {{}, std::move(words)};
}

class ProgramJudgeTest : public ::testing::Test {
protected:
    TempRoot m_root;
    ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
};

// Privileged names as arguments, file names or quoted text: the programs are echo, cat, ls.
TEST_F(ProgramJudgeTest, OrdinaryCommandsRunInSimulation)
{
    ASSERT_TRUE(m_root.writeFile("x/date", ""));
    ASSERT_TRUE(m_root.makeFolder("out"));
    const std::string hostname = readWholeFile("/etc/hostname");
    struct Case {
        Command command;
        int status;
        std::string output;
    } cases[] = {
        {text("cat /etc/hostname"), hostname.empty() ? 1 : 0, hostname},
        {argv({"echo", "ip"}), 0, "ip\n"},
        {argv({"ls", m_root.file("x/date")}), 0, m_root.file("x/date") + "\n"},
        {text("echo 'shutdown complete'"), 0, "shutdown complete\n"},
        {text("echo reboot | cat"), 0, "reboot\n"},
        {text("printf '%s\\n' \"sudo systemctl stop kavrix.service\""), 0, "sudo systemctl stop kavrix.service\n"},
        {text("echo ok > " + m_root.file("out/reboot") + " 2>&1; cat " + m_root.file("out/reboot")), 0, "ok\n"},
        {text("GREETING=date; echo \"$GREETING\" ${GREETING:-x}"), 0, "date date\n"},
        {text("[ -e " + m_root.file("x/date") + " ] && echo here # reboot"), 0, "here\n"},
        {argv({"env", "LANG=C", "echo", "date"}), 0, "date\n"},
        {argv({"sh", "-c", "echo \"$0\"", "hostname"}), 0, "hostname\n"},
        {argv({"find", m_root.file("x"), "-name", "date"}), 0, m_root.file("x/date") + "\n"},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(c.command.run(output), c.status) << c.command.shown() << c.command.text;
        EXPECT_EQ(output, c.output) << c.command.shown() << c.command.text;
    }
    EXPECT_TRUE(recordedActions(m_root).empty()) << "nothing counted as a privileged action";
}

// The system's own privileged texts go to the layer, which records them and answers as the
// simulated board; started any other way (a path, env, sudo, sh -c, ...) they are refused.
// Where a judge could be wrong, the arguments would do no harm if one ever got through.
TEST_F(ProgramJudgeTest, PrivilegedCommandsAreOnlyRecorded)
{
    TempRoot outside(false);
    ASSERT_TRUE(outside.writeFile("keep.txt", "keep"));
    ASSERT_TRUE(m_root.writeFile("patch/app.bin", "new"));
    const std::string refused = "refused";
    struct Case {
        Command command;
        int status;
        std::string recorded;  // the record line, or a part of it ("refused")
    } cases[] = {
        // A reboot.
        {text("sudo reboot"), 0, "sudo reboot => 0"},
        {text("/sbin/reboot --help"), -1, refused},
        {text("env reboot --help"), -1, refused},
        {text("sh -c 'reboot --help'"), -1, refused},
        {argv({"reboot", "--help"}), -1, refused},
        {argv({"/sbin/reboot", "--help"}), -1, refused},
        {argv({"/usr/bin/env", "-i", "PATH=/sbin", "reboot", "--help"}), -1, refused},
        {argv({"sudo", "reboot"}), -1, refused},
        {argv({"sh", "-c", "echo; reboot --help"}), -1, refused},
        {argv({"nice", "-n", "5", "reboot", "--help"}), -1, refused},
        // A systemctl call.
        {text("sudo systemctl stop kavrix.service"), 0, "sudo systemctl stop kavrix.service => 0"},
        {text("systemctl start kavri-upgrade.service"), 0, "sudo systemctl start kavri-upgrade.service => 0"},
        {text("env systemctl is-active kavrix.service"), -1, refused},
        {argv({"bash", "-ec", "systemctl is-active kavrix.service"}), -1, refused},
        {argv({"timeout", "5", "/bin/systemctl", "is-active", "kavrix.service"}), -1, refused},
        // sudo cp and rm: inside the root the simulated board acts without sudo, outside nothing.
        {text("sudo cp " + m_root.file("patch/app.bin") + " " + m_root.file("app.bin")), 0,
         "sudo cp -- " + m_root.file("patch/app.bin") + " " + m_root.file("app.bin") + " => 0"},
        {text("sudo rm -rf " + outside.file("keep.txt")), -1, refused},
        {text("sudo cp " + m_root.file("app.bin") + " " + outside.file("keep.txt")), -1, refused},
        {argv({"sudo", "rm", "-f", outside.file("keep.txt")}), -1, refused},
        {argv({"sh", "-c", "sudo cp " + m_root.file("app.bin") + " " + outside.file("keep.txt")}), -1, refused},
        // A clock setting.
        {text("sudo date 121418302026"), 0, "sudo date 121418302026 => 0"},
        {text("LANG=C date"), -1, refused},
        {argv({"env", "date", "--help"}), -1, refused},
        {argv({"sh", "-c", "echo $(date)"}), -1, refused},
        // A network script.
        {text("sudo /usr/local/bin/mx_kavri_network_config.sh dynamic"), 0,
         "sudo /usr/local/bin/mx_kavri_network_config.sh dynamic => 0"},
        {text("sudo /usr/local/bin/mx_get_net_config.sh | cat"), -1, refused},
        {argv({"/usr/local/bin/mx_set_hostname.sh", "kavri"}), -1, refused},
        {argv({"sudo", "/usr/local/bin/mx_kavri_network_config.sh", "dynamic"}), -1, refused},
    };
    size_t lines = 0;
    for (const Case& c : cases) {
        std::string output = "old";
        EXPECT_EQ(c.command.run(output), c.status) << c.command.shown() << c.command.text;
        EXPECT_EQ(output, "") << c.command.shown() << c.command.text;
        const std::vector<std::string> actions = recordedActions(m_root);
        ASSERT_EQ(actions.size(), ++lines) << c.command.shown() << c.command.text;
        if (c.recorded == refused) {
            EXPECT_NE(actions.back().find("=> -1 (refused"), std::string::npos) << actions.back();
        } else {
            EXPECT_EQ(actions.back(), c.recorded);
        }
    }
    EXPECT_EQ(outside.readFile("keep.txt"), "keep");
    EXPECT_EQ(m_root.readFile("app.bin"), "new");
}

// How the shell reads a text decides which words are programs: compound commands, groups,
// substitutions, assignments before the program, and program words known only at run time.
TEST_F(ProgramJudgeTest, EveryProgramOfAShellTextIsJudged)
{
    const char* texts[] = {
        "(hostname)",
        "{ hostname; }",
        "if true; then hostname; fi",
        "for i in 1; do hostname; done",
        "true && hostname || true",
        "echo `hostname`",
        "echo \"$(hostname)\"",
        "echo ${X:-$(hostname)}",
        "cat <(hostname)",
        "X=1 Y=2 hostname",
        "\\hostname",
        "ho\\\nstname",
        "! hostname",
        "f() { hostname; }; f",
        "exec hostname",
        "eval 'host''name'",
        "echo x | xargs -n 1 hostname",
        "find /etc/hostname -exec hostname \\;",
        "$SHELL -c true",
        "/bin/hostnam[e]",
        "env -S 'hostname'",
    };
    EXPECT_EQ(textsNotRefused(texts), std::vector<std::string>{});
    EXPECT_EQ(recordedActions(m_root).size(), std::size(texts));
}

}  // namespace
