/*
 * Tests kavri::runCommand and runCommandWithin, which run a program given as an argument vector
 * and report its status. The cases check several behaviours: arguments reach the program
 * unchanged, collected output is cut at a byte limit while the program still finishes, and ended,
 * signalled and unstartable programs map to distinct status values. They also check that
 * privileged programs are refused, directly or behind a launcher, and that a time limit ends the
 * program together with the background job it started. Tests that check the log create a TempRoot
 * first and read the entries back through recordedActions.
 */
#include "shellcmd/run_command.h"

#include "action_log.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <thread>

namespace {

using kavri::runCommand;
using kavri::testsupport::TempRoot;

TEST(RunCommand, ArgumentsStayWordsWithoutAShell)
{
    std::string output;
    // The space, the command substitution and the semicolon all come back literally, so each
    // vector element reached printf as one word and nothing in it was expanded.
    EXPECT_EQ(runCommand({"printf", "[%s]", "a b", "$(id)", "x;true"}, &output), 0);
    EXPECT_EQ(output, "[a b][$(id)][x;true]");
}

TEST(RunCommand, OutputIsBoundedAndTheProgramIsNotBlocked)
{
    std::string output;
    // head produces a million zero bytes and the limit of 10 keeps only the first ten. Status 0
    // shows that the bytes past the limit did not stop head from running to its end.
    EXPECT_EQ(runCommand({"head", "-c", "1000000", "/dev/zero"}, &output, 10), 0);
    EXPECT_EQ(output, std::string(10, '\0'));
}

TEST(RunCommand, StatusesOfEndedAndUnstartablePrograms)
{
    EXPECT_EQ(runCommand({"false"}), 1);
    // The shell sends itself SIGTERM; death by a signal is reported as 128 plus the signal number,
    // 143 here.
    EXPECT_EQ(runCommand({"sh", "-c", "kill -15 $$"}), 128 + 15);
    // An unknown name, a missing path and an empty vector all give -1, the same value a refused
    // privileged program gets.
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
        // The output is primed with "old" so the next check proves that a refused call clears it.
        std::string output = "old";
        EXPECT_EQ(runCommand(argv, &output), -1) << argv.front();
        EXPECT_EQ(output, "");
    }
    const std::vector<std::string> actions = recordedActions(root);
    // Each of the six refused vectors adds one log entry, and the first shows the format: the
    // command, its -1 result and the reason in parentheses.
    ASSERT_EQ(actions.size(), 6u);
    EXPECT_EQ(actions[0], "reboot => -1 (refused: privileged program)");
}

// A launcher (env, a shell, nice, ...) would start the privileged program it is given.
TEST(RunCommand, PrivilegedProgramsBehindALauncherAreRefused)
{
    TempRoot root;
    // Each vector hides date or hostname in a later argument: after env or nice, or inside shell
    // text, once after a separator and once split by quotes.
    for (const std::vector<std::string>& argv : {std::vector<std::string>{"env", "date"},
                                                 {"nice", "/bin/date"},
                                                 {"sh", "-c", "echo; hostname"},
                                                 {"sh", "-c", "h'ost'name"}}) {
        std::string output = "old";
        // The failure message names the last argument, since that is where the hidden program
        // sits.
        EXPECT_EQ(runCommand(argv, &output), -1) << argv.back();
        EXPECT_EQ(output, "") << argv.back();
    }
    EXPECT_EQ(recordedActions(root).size(), 4u);
}

// A program that leaves a background process holding its output (idle or still writing) must
// not keep the caller waiting for that process.
TEST(RunCommand, ReturnsWhenTheProgramEndsEvenIfItsOutputStaysOpen)
{
    // One background job stays idle and one writes without end; in both cases the caller must get
    // its answer once the shell itself exits.
    for (const char* background : {"sleep 600", "yes"}) {
        SCOPED_TRACE(background);
        TempRoot root(false);
        const std::string pidFile = root.file("background.pid");
        // The shell starts the job, writes its pid to the file passed as $0, then prints
        // "started", which is exactly the 8 bytes the limit allows.
        const std::string script = std::string(background) + " & echo $! >\"$0\"; echo started";
        // The call runs on another thread so the test can give up after 60 seconds instead of
        // hanging with it.
        auto call = std::async(std::launch::async, [&] {
            std::string output;
            const int status = runCommand({"sh", "-c", script, pidFile}, &output, 8);
            return std::make_pair(status, output);
        });
        const bool returned = call.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        const std::string pid = root.readFile("background.pid");
        // The background process is killed before the ASSERT below, which would leave the test
        // early, so no sleep or yes is left running even when the check fails.
        if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
        ASSERT_TRUE(returned) << "runCommand waited for the background process";
        const auto [status, output] = call.get();
        EXPECT_EQ(status, 0);
        // With yes running, its "y\n" lines can reach the shared output before "started", so
        // either an exact "started\n" or output that begins with "y\n" passes.
        EXPECT_TRUE(output == "started\n" || output.rfind("y\n", 0) == 0) << output;
    }
}

// Gone, or a zombie waiting for whoever adopted it.
bool processEnded(const std::string& pid)
{
    // If the per-process stat file cannot be read, the process is gone.
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The command name in parentheses may itself hold spaces or ')', so the state letter is looked
    // for after the last ')'. A line like "123 (sleep) Z ..." counts as ended.
    const size_t name = line.rfind(')');
    return name != std::string::npos && line.compare(name, 3, ") Z") == 0;
}

TEST(RunCommandWithin, ProgramPastItsLimitIsKilledWithWhatItStarted)
{
    // Without and with its output collected; the background sleep is in the program's group.
    // The limit leaves the shell time to start its background job on a busy machine.
    for (const bool collect : {false, true}) {
        SCOPED_TRACE(collect ? "output collected" : "output inherited");
        TempRoot root(false);
        const std::string pidFile = root.file("background.pid");
        std::string output;
        // The shell starts sleep in the background, records its pid in the file given as $0, then
        // waits, so it never ends alone and the 2000 ms limit must kill it. The reported status is
        // 128 + 9 = 137.
        const int status = kavri::runCommandWithin({"sh", "-c", "sleep 600 & echo $! >\"$0\"; wait", pidFile},
                                                   std::chrono::milliseconds(2000), collect ? &output : nullptr);
        EXPECT_EQ(status, 128 + SIGKILL);
        const std::string pid = root.readFile("background.pid");
        ASSERT_FALSE(pid.empty());
        bool ended = false;
        // The loop polls up to 600 times at 50 ms, about 30 seconds, using the pid from the file's
        // first line, until the background sleep is gone or a zombie.
        for (int i = 0; i < 600 && !(ended = processEnded(pid.substr(0, pid.find('\n')))); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // A sleep that is still alive is killed here, so a failing case leaves nothing behind.
        if (!ended) ::kill(std::stoi(pid), SIGKILL);
        EXPECT_TRUE(ended) << "the background process outlived the limit";
    }
}

TEST(RunCommandWithin, ProgramWithinItsLimitAnswersAsWithout)
{
    std::string output;
    // A five-minute limit is not reached by these programs, so the output, exit status 3 and the
    // -1 for a missing program match what runCommand gives.
    EXPECT_EQ(kavri::runCommandWithin({"printf", "[%s]", "a b"}, std::chrono::minutes(5), &output), 0);
    EXPECT_EQ(output, "[a b]");
    EXPECT_EQ(kavri::runCommandWithin({"sh", "-c", "exit 3"}, std::chrono::minutes(5)), 3);
    EXPECT_EQ(kavri::runCommandWithin({"no-such-program-kavri"}, std::chrono::minutes(5)), -1);
    // The privileged guard holds here too.
    TempRoot root;
    EXPECT_EQ(kavri::runCommandWithin({"reboot"}, std::chrono::minutes(5)), -1);
    // The refusal is logged in the same format as through runCommand.
    EXPECT_EQ(recordedActions(root), std::vector<std::string>{"reboot => -1 (refused: privileged program)"});
}

}  // namespace
