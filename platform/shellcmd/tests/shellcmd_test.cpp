/*
 * Tests the C-style read_system_cmd and run_system_cmd, which take a single command text. Ordinary
 * texts run and give their exit status, and read_system_cmd also copies the output into the
 * caller's buffer, NUL-terminated within the given size. Privileged texts in the accepted forms
 * get the results listed in the table below, and each adds one action-log line. Privileged texts
 * joined with shell syntax, or with names hidden by quoting, are refused and logged. The fixture
 * gives every test a fresh TempRoot and holds KAVRI_SIM_FAIL through a ScopedEnv with no value.
 */
#include "shellcmd.h"

#include "action_log.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;

class ShellCmdTest : public ::testing::Test {
protected:
    TempRoot m_root;
    ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
};

TEST_F(ShellCmdTest, OutputIsBoundedByTheBufferAndTerminated)
{
    char buffer[16];
    // Filling with '#' makes any byte written past the given size visible.
    std::memset(buffer, '#', sizeof buffer);
    // A size of 5 leaves room for four characters and the terminator, so "0123" plus NUL fill
    // buffer[0..4] and buffer[5] must keep its '#'.
    EXPECT_EQ(read_system_cmd("printf 0123456789", buffer, 5), 0);
    EXPECT_STREQ(buffer, "0123");
    EXPECT_EQ(buffer[5], '#') << "wrote past the given size";

    char whole[64];
    EXPECT_EQ(read_system_cmd("echo one; echo two", whole, sizeof whole), 0);
    EXPECT_STREQ(whole, "one\ntwo\n");
    EXPECT_EQ(read_system_cmd("true", whole, sizeof whole), 0);
    // "true" prints nothing, so an empty string here means the earlier "one\ntwo\n" was cleared.
    EXPECT_STREQ(whole, "") << "the buffer is zeroed first";
}

TEST_F(ShellCmdTest, ExitStatusIsTheResult)
{
    EXPECT_EQ(run_system_cmd("true"), 0);
    EXPECT_EQ(run_system_cmd("exit 3"), 3);
    // The shell kills itself with signal 9, reported as 128 + 9 = 137.
    EXPECT_EQ(run_system_cmd("kill -9 $$"), 128 + 9);
    EXPECT_EQ(run_system_cmd(nullptr), -1);
    // A null text and a text of only blanks both give -1.
    EXPECT_EQ(run_system_cmd("   "), -1);
    char buffer[4];
    EXPECT_EQ(read_system_cmd(nullptr, buffer, sizeof buffer), -1);
    EXPECT_EQ(read_system_cmd("true", nullptr, 4), -1);
    // A null buffer is refused only when a size is given; a null buffer with size 0 gives 0.
    EXPECT_EQ(read_system_cmd("true", nullptr, 0), 0);
}

TEST_F(ShellCmdTest, PrivilegedTextsGoToTheLayerAndAreOnlyRecorded)
{
    // The network query script is created under the test root with mode 0755, and its echoed line
    // is the output the sudo case below expects.
    ASSERT_TRUE(m_root.writeFile("usr/local/bin/mx_get_net_config.sh",
                                 "#!/bin/sh\necho 'eth0 192.168.1.20 255.255.255.0 192.168.1.1 8.8.8.8 8.8.4.4'\n",
                                 0755));
    // Each case gives the text, the expected result, the expected buffer, and the expected last
    // log line, or null where only the line count is checked. "reboot" and "systemctl start"
    // without sudo are logged with sudo added, and an out-of-range date argument is refused with
    // -1.
    struct Case {
        const char* text;
        int result;
        const char* output;
        const char* recorded;
    } cases[] = {
        {"sudo reboot", 0, "", "sudo reboot => 0"},
        {"reboot", 0, "", "sudo reboot => 0"},
        {"sync", 0, "", "sync => 0"},
        {"sudo systemctl stop kavrix.service", 0, "", "sudo systemctl stop kavrix.service => 0"},
        {"sudo systemctl is-active kavrix.service", 3, "inactive\n", "sudo systemctl is-active kavrix.service => 3"},
        {"systemctl start kavri-upgrade.service", 0, "", "sudo systemctl start kavri-upgrade.service => 0"},
        {"sudo date 121418302026", 0, "", "sudo date 121418302026 => 0"},
        {"sudo date 139918302026", -1, "", "sudo date 139918302026 => -1 (refused: invalid date or time)"},
        {"sudo /usr/local/bin/mx_get_net_config.sh", 0, "eth0 192.168.1.20 255.255.255.0 192.168.1.1 8.8.8.8 8.8.4.4\n",
         nullptr},
        {"sudo /usr/local/bin/mx_kavri_network_config.sh dynamic", 0, "",
         "sudo /usr/local/bin/mx_kavri_network_config.sh dynamic => 0"},
    };
    size_t expectedLines = 0;
    for (const Case& c : cases) {
        char buffer[256];
        EXPECT_EQ(read_system_cmd(c.text, buffer, sizeof buffer), c.result) << c.text;
        EXPECT_STREQ(buffer, c.output) << c.text;
        const std::vector<std::string> actions = recordedActions(m_root);
        // Every case adds exactly one log line, including the query case, whose wording is not
        // checked.
        ASSERT_EQ(actions.size(), ++expectedLines) << c.text;
        if (c.recorded) {
            EXPECT_EQ(actions.back(), c.recorded);
        }
    }
}

TEST_F(ShellCmdTest, PrivilegedTextsWithShellSyntaxAreRefused)
{
    ASSERT_TRUE(m_root.writeFile("sys/class/net/usb0/address", "02:00:00:00:00:01\n"));
    const char* texts[] = {
        "sudo reboot; echo rebooted",
        "echo x | sudo tee /etc/hostname",
        "ifconfig usb0 | awk '/ether/ { print $2 }'",
        "true && systemctl stop kavrix.service",
        "sudo tar -xvf package.tar.gz",
        "shutdown -h now",
    };
    // Every text must be refused; each joins a privileged program to others with a separator, pipe
    // or chain, or uses one in a form not accepted.
    EXPECT_EQ(textsNotRefused(texts), std::vector<std::string>{});
    const std::vector<std::string> actions = recordedActions(m_root);
    ASSERT_EQ(actions.size(), std::size(texts));
    // Every log entry carries a refusal reason.
    for (const std::string& action : actions) EXPECT_NE(action.find("(refused"), std::string::npos) << action;
}

// The shell removes quotes and backslashes before it looks a program up, so a privileged name
// split by them is still that program. ("date" and "hostname" without arguments only print.)
TEST_F(ShellCmdTest, PrivilegedNamesHiddenByQuotingAreRefused)
{
    // The texts spell date or hostname with empty quotes, a backslash, partial double quotes or a
    // quoted command substitution, and all are refused.
    const char* texts[] = {"da''te", "d\\ate", "\"dat\"e", "echo x; host'name'", "echo $(\"date\")"};
    EXPECT_EQ(textsNotRefused(texts), std::vector<std::string>{});
    // Each refused text adds one log entry.
    EXPECT_EQ(recordedActions(m_root).size(), std::size(texts));
}

}  // namespace
