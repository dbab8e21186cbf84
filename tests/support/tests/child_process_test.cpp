/*
 * Tests ChildProcess against a helper program from this build tree, which serves until a signal,
 * ignores SIGTERM or prints a variable. The tests check readiness waits, stopping with SIGTERM and
 * then SIGKILL, the environment passed, the output captured, exit codes, and a start that fails.
 */
#include "testsupport/child_process.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace kavri::testsupport {
namespace {

bool fileExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

class ChildProcessTest : public ::testing::Test {
protected:
    ChildOptions options(std::vector<std::string> args)
    {
        ChildOptions result;
        result.args = std::move(args);
        // Captured output goes into this test's temporary folder.
        result.outputFolder = m_root.path();
        return result;
    }
    // false: this root does not set KAVRI_ROOT, so the children inherit no root.
    TempRoot m_root{false};
    const std::string m_helper = programPath("testsupport_helper");
};

TEST_F(ChildProcessTest, HelperIsFoundInThisBuildTree)
{
    EXPECT_EQ(::access(m_helper.c_str(), X_OK), 0) << m_helper;
    EXPECT_TRUE(fileExists(libraryFolder()));
    EXPECT_TRUE(fileExists(sourcePath("tests/support/build_paths.h.in")));
}

TEST_F(ChildProcessTest, StartsWaitsForReadinessAndStopsWithSigterm)
{
    const std::string ready = m_root.file("ready");
    ChildProcess child;
    ASSERT_TRUE(child.start(m_helper, options({"serve", ready}))) << child.errorText();
    EXPECT_GT(child.pid(), 0);
    // The helper creates the ready file once it serves, so the file's existence is the readiness
    // signal.
    ASSERT_TRUE(child.waitUntil([&] { return fileExists(ready); })) << child.stderrText();
    EXPECT_TRUE(child.running());

    // The helper answers SIGTERM by printing "stopped" and exiting with code 0.
    const ExitStatus status = child.stop();
    EXPECT_TRUE(status.exited) << status.describe();
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(child.stdoutText(), "stopped\n");
    EXPECT_FALSE(child.running());
}

TEST_F(ChildProcessTest, SigkillEndsAChildThatIgnoresSigterm)
{
    const std::string ready = m_root.file("ready");
    ChildProcess child;
    ASSERT_TRUE(child.start(m_helper, options({"ignore-term", ready}))) << child.errorText();
    ASSERT_TRUE(child.waitUntil([&] { return fileExists(ready); }));
    // After 100 ms of ignored SIGTERM, stop must end the child with SIGKILL.
    const ExitStatus status = child.stop(std::chrono::milliseconds(100));
    EXPECT_FALSE(status.exited);
    EXPECT_EQ(status.signal, SIGKILL) << status.describe();
}

TEST_F(ChildProcessTest, PassesEnvironmentAndCapturesBothStreamsAndTheExitCode)
{
    ChildProcess child;
    // print-env prints the named variable, writes one line to stderr and exits with the given
    // code, here 3.
    ChildOptions withEnv = options({"print-env", "KAVRI_TEST_VALUE", "3"});
    withEnv.environment = {"KAVRI_TEST_VALUE=from the test"};
    ASSERT_TRUE(child.start(m_helper, withEnv)) << child.errorText();
    const ExitStatus status = child.wait();
    EXPECT_TRUE(status.exited && status.code == 3) << status.describe();
    EXPECT_EQ(child.stdoutText(), "from the test\n");
    EXPECT_EQ(child.stderrText(), "helper error line\n");
}

TEST_F(ChildProcessTest, ReadinessWaitEndsWhenTheChildExits)
{
    ChildProcess child;
    ASSERT_TRUE(child.start(m_helper, options({"print-env", "X", "0"})));
    // The predicate never holds, so the wait can only end early because the child exits, long
    // before 30 s.
    EXPECT_FALSE(child.waitUntil([] { return false; }, std::chrono::seconds(30)));
    EXPECT_TRUE(child.wait().exited);
}

TEST_F(ChildProcessTest, AMissingProgramIsReportedNotStarted)
{
    ChildProcess child;
    // start itself reports the failure, naming the program, and no pid is assigned.
    EXPECT_FALSE(child.start(programPath("no-such-program"), options({})));
    EXPECT_NE(child.errorText().find("no-such-program"), std::string::npos) << child.errorText();
    EXPECT_EQ(child.pid(), -1);
}

}  // namespace
}  // namespace kavri::testsupport
