// The launcher's output reader on a program that writes more than the bound: the log and its
// one older copy each stay within 1 MiB, whole lines, the newest output last.
#include "testsupport/child_process.h"
#include "testsupport/program_launcher.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;

constexpr size_t kBound = 1024 * 1024;

// Runs a shell pipeline whose output goes through the reader into `log`.
ExitStatus throughReader(const std::string& pipeline, const std::string& log)
{
    ChildProcess shell;
    ChildOptions options;
    // The shell starts the reader itself: in a cross build through the emulator.
    std::string reader;
    for (const std::string& word : kavri::programCommand(programPath("kavri_output_log"))) reader += word + " ";
    options.args = {"-c", "{ " + pipeline + "; } | " + reader + log};
    if (!shell.start("/bin/sh", options)) return {};
    return shell.wait(60s);
}

TEST(OutputLog, ALogStaysWithinOneMebibytePlusOneOlderCopy)
{
    TempRoot root;
    const std::string log = root.file("var/log/module_scpi_server.log");
    ASSERT_TRUE(root.writeFile("var/log/module_scpi_server.log", "---- started\n"));
    // 3.5 MB of numbered 100-byte lines, the last one without its line end.
    const ExitStatus status = throughReader("seq -f '%099.0f' 1 35000; printf 'last words'", log);
    ASSERT_TRUE(status.exited && status.code == 0) << status.describe();

    EXPECT_EQ(folderNames(root.file("var/log")),
              (std::set<std::string>{"module_scpi_server.log", "module_scpi_server.log.1"}));
    const std::string now = readWholeFile(log);
    const std::string older = readWholeFile(log + ".1");
    EXPECT_LE(now.size(), kBound);
    EXPECT_LE(older.size(), kBound);
    EXPECT_GT(older.size(), kBound - 100) << "the older copy was full";
    // Whole lines, the newest last, and none lost between the two files.
    EXPECT_EQ(now.substr(now.size() - 110), std::string(94, '0') + "35000\nlast words");
    EXPECT_EQ(older.back(), '\n');
    const size_t firstNow = std::stoul(now.substr(0, 99));
    const size_t lastOlder = std::stoul(older.substr(older.size() - 100, 99));
    EXPECT_EQ(firstNow, lastOlder + 1);
}

TEST(OutputLog, WithoutALogFileItSaysWhy)
{
    ChildProcess reader;
    ASSERT_TRUE(reader.start(programPath("kavri_output_log")));
    const ExitStatus status = reader.wait(20s);
    EXPECT_TRUE(status.exited && status.code == 2) << status.describe();
    EXPECT_NE(reader.stderrText().find("usage: kavri_output_log <log file>"), std::string::npos);
}

}  // namespace
