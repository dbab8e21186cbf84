// examples/kavri_session.py, the pyvisa session of the README, run as a user runs it against
// the instrument run-simulator.sh brings up (one module and the host, on a private 127.k).
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <utility>

#include "testsupport/child_process.h"
#include "testsupport/simulator.h"

namespace client_examples_test {
namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;

bool isFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class ClientExamples : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.valid());
        started = sim.start({"--modules", "1"});
        ASSERT_TRUE(started) << sim.launcher().errorText();
        ASSERT_TRUE(sim.waitUntilInstrumentRunning(1)) << "stdout:\n"
                                                       << sim.launcher().stdoutText() << "stderr:\n"
                                                       << sim.launcher().stderrText();
    }

    void TearDown() override
    {
        if (!started) return;
        const ExitStatus status = sim.stopWith(SIGTERM);
        EXPECT_TRUE(status.exited && status.code == 0) << status.describe() << sim.launcher().stderrText();
    }

    // Runs an example script with its arguments to its end.
    ExitStatus runExample(ChildProcess& python, const std::string& script, std::vector<std::string> args)
    {
        args.insert(args.begin(), sourcePath("examples/" + script));
        ChildOptions options;
        options.args = std::move(args);
        if (!python.start(KAVRI_SYSTEM_PYTHON3, options)) {
            ADD_FAILURE() << python.errorText();
            return {};
        }
        return python.wait(300s);
    }

    Simulator sim;
    bool started = false;
};

TEST_F(ClientExamples, ThePyvisaSessionPassesAndLeavesItsSetupWhereTheReadmeSays)
{
    ChildProcess python;
    const ExitStatus status = runExample(python, "kavri_session.py", {sim.hostAddress(), "--setup", "3"});
    ASSERT_TRUE(status.exited && status.code == 0) << status.describe() << "\nstdout:\n"
                                                   << python.stdoutText() << "stderr:\n"
                                                   << python.stderrText();
    const std::string out = python.stdoutText();
    EXPECT_NE(out.find("identity: Orvak Electronics Ltd.,ZRX6535P,"), std::string::npos) << out;
    EXPECT_NE(out.find("errors read: ['Error: -222,"), std::string::npos) << out;
    EXPECT_NE(out.find("session complete"), std::string::npos) << out;
    EXPECT_TRUE(isFile(sim.hostFolder() + "/home/kavri/orvak/preset/1/preset-3.json"));

    // The session leaves the instrument as a next client expects: output off, queue empty.
    EXPECT_EQ(sim.askHost(":OUTP?"), "0;+OK");
    EXPECT_EQ(sim.askHost(":SYST:ERR?"), "0, no errors;+OK");
    EXPECT_EQ(sim.askHost(":FREQ?"), "3000000000;+OK");
}

TEST_F(ClientExamples, ThePyvisaSessionStopsAtTheFirstReplyItDidNotExpect)
{
    // A module's own port answers its commands but not the host's: the channel selection gets
    // -113, and the script says so and exits 1 instead of reading on one reply behind.
    ChildProcess python;
    const ExitStatus status =
        runExample(python, "kavri_session.py", {sim.address(1), "--port", std::to_string(sim.port(1))});
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe() << python.stdoutText();
    EXPECT_NE(python.stderrText().find("FAILED: ':INST 1' answered '-ERR -113, \"Undefined header\"'"),
              std::string::npos)
        << python.stderrText();
    EXPECT_EQ(python.stdoutText().find("session complete"), std::string::npos);
}

}  // namespace
}  // namespace client_examples_test
