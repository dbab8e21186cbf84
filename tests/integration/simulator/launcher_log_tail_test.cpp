// The launcher's program table (sim/launcher/processes.sh) with its real output reader: a
// program that fails after its output log moved to <log>.1 shows the last lines it wrote, not a
// piece of the new file cut at the old file's start offset, nor an earlier run's lines.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testsupport/child_process.h"
#include "testsupport/temp_root.h"

namespace launcher_log_tail_test {
namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;

// Starts the program through start_program, waits until its output is all in the log (no bound
// of the launcher's own on a busy machine), and reaps it as the launcher does.
constexpr const char* kLauncherScript = R"sh(
set -euo pipefail
source "$1/sim/launcher/processes.sh"
bin_dir=$2
log=$3
shift 3
start_program "talker" "$log" "" "$(dirname -- "$log")" "$@"
until process_ended "${program_pids[0]}" && process_ended "${program_output_pids[0]}"; do sleep 0.05; done
reap_program 0
)sh";

TEST(LauncherLogTail, AProgramThatFailsAfterItsLogMovedShowsTheLastLinesItWrote)
{
    TempRoot root(false);
    ASSERT_TRUE(root.valid());
    // An earlier run's 600,000 bytes. This run's start line and 448 lines of 1000 bytes fill the
    // log to its bound of 1 MiB; the next 590 lines, the error and a 12,000-byte line go to the
    // new log, which so ends a little past the old start offset, inside the long line.
    std::string earlier;
    for (int i = 0; i < 75000; ++i) earlier += "old-run\n";
    ASSERT_TRUE(root.writeFile("var/log/talker.log", earlier));
    const std::string talker =
        "seq -f '%0999.0f' 1 1038; echo 'error: bind failed'; head -c 12000 /dev/zero | tr '\\0' z; echo; exit 3";

    ChildProcess launcher;
    ChildOptions options;
    const std::string bin = programPath("kavri_output_log");
    options.args = {"-c",
                    kLauncherScript,
                    "launcher",
                    sourcePath(""),
                    bin.substr(0, bin.rfind('/')),
                    root.file("var/log/talker.log"),
                    "sh",
                    "-c",
                    talker};
    ASSERT_TRUE(launcher.start("/bin/bash", options)) << launcher.errorText();
    const ExitStatus status = launcher.wait(300s);
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe() << launcher.stderrText();
    ASSERT_TRUE(root.exists("var/log/talker.log.1")) << "the log did not move";

    const std::string errors = launcher.stderrText();
    for (const std::string& expected :
         {std::string("talker ended with exit status 3"), "last lines of " + root.file("var/log/talker.log") + ":\n",
          std::string("  | ") + std::string(995, '0') + "1038\n", std::string("  | error: bind failed\n"),
          std::string(12000, 'z') + "\n"})
        EXPECT_NE(errors.find(expected), std::string::npos) << expected.substr(0, 60) << " missing in:\n"
                                                            << errors.substr(0, 4000);
    EXPECT_EQ(errors.find("old-run"), std::string::npos);
}

}  // namespace
}  // namespace launcher_log_tail_test
