#include "kavri/run_command.h"

#include "action_log.h"
#include "kavri/testsupport/temp_root.h"

#include <gtest/gtest.h>

namespace {

using kavri::runCommand;
using kavri::testsupport::TempRoot;

TEST(RunCommand, ArgumentsStayWordsWithoutAShell)
{
    std::string output;
    EXPECT_EQ(runCommand({"printf", "[%s]", "a b", "$(id)", "x;true"}, &output), 0);
    EXPECT_EQ(output, "[a b][$(id)][x;true]");
}

TEST(RunCommand, OutputIsBoundedAndTheProgramIsNotBlocked)
{
    std::string output;
    EXPECT_EQ(runCommand({"head", "-c", "1000000", "/dev/zero"}, &output, 10), 0);
    EXPECT_EQ(output, std::string(10, '\0'));
}

TEST(RunCommand, StatusesOfEndedAndUnstartablePrograms)
{
    EXPECT_EQ(runCommand({"false"}), 1);
    EXPECT_EQ(runCommand({"sh", "-c", "kill -15 $$"}), 128 + 15);
    EXPECT_EQ(runCommand({"no-such-program-kavri"}), -1);
    EXPECT_EQ(runCommand({"/no/such/path"}), -1);
    EXPECT_EQ(runCommand({}), -1);
}

TEST(RunCommand, PrivilegedProgramsAreRefusedAndRecorded)
{
    TempRoot root;
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{"reboot"}, {"/sbin/reboot"}, {"sudo", "true"}, {"systemctl", "stop", "x"},
          {"date", "010100002030"}, {"/usr/local/bin/mx_set_hostname.sh", "x"}}) {
        std::string output = "old";
        EXPECT_EQ(runCommand(argv, &output), -1) << argv.front();
        EXPECT_EQ(output, "");
    }
    const std::vector<std::string> actions = recordedActions(root);
    ASSERT_EQ(actions.size(), 6u);
    EXPECT_EQ(actions[0], "reboot => -1 (refused: privileged program)");
}

}  // namespace
