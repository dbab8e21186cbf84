#include "shellcmd/run_command.h"

#include "action_log.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>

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
    for (const std::vector<std::string>& argv : {std::vector<std::string>{"reboot"},
                                                 {"/sbin/reboot"},
                                                 {"sudo", "true"},
                                                 {"systemctl", "stop", "x"},
                                                 {"date", "010100002030"},
                                                 {"/usr/local/bin/mx_set_hostname.sh", "x"}}) {
        std::string output = "old";
        EXPECT_EQ(runCommand(argv, &output), -1) << argv.front();
        EXPECT_EQ(output, "");
    }
    const std::vector<std::string> actions = recordedActions(root);
    ASSERT_EQ(actions.size(), 6u);
    EXPECT_EQ(actions[0], "reboot => -1 (refused: privileged program)");
}

// A launcher (env, a shell, nice, ...) would start the privileged program it is given.
TEST(RunCommand, PrivilegedProgramsBehindALauncherAreRefused)
{
    TempRoot root;
    for (const std::vector<std::string>& argv : {std::vector<std::string>{"env", "date"},
                                                 {"nice", "/bin/date"},
                                                 {"sh", "-c", "echo; hostname"},
                                                 {"sh", "-c", "h'ost'name"}}) {
        std::string output = "old";
        EXPECT_EQ(runCommand(argv, &output), -1) << argv.back();
        EXPECT_EQ(output, "") << argv.back();
    }
    EXPECT_EQ(recordedActions(root).size(), 4u);
}

// A program that leaves a background process holding its output (idle or still writing) must
// not keep the caller waiting for that process.
TEST(RunCommand, ReturnsWhenTheProgramEndsEvenIfItsOutputStaysOpen)
{
    for (const char* background : {"sleep 600", "yes"}) {
        SCOPED_TRACE(background);
        TempRoot root(false);
        const std::string pidFile = root.file("background.pid");
        const std::string script = std::string(background) + " & echo $! >\"$0\"; echo started";
        auto call = std::async(std::launch::async, [&] {
            std::string output;
            const int status = runCommand({"sh", "-c", script, pidFile}, &output, 8);
            return std::make_pair(status, output);
        });
        const bool returned = call.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        const std::string pid = root.readFile("background.pid");
        if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
        ASSERT_TRUE(returned) << "runCommand waited for the background process";
        const auto [status, output] = call.get();
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(output == "started\n" || output.rfind("y\n", 0) == 0) << output;
    }
}
}  // namespace
