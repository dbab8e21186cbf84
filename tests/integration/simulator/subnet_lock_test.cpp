// run-simulator.sh and the tests' subnet lease keep off each other's subnet: a launcher refuses
// a subnet a test holds, and a lease skips the subnet of a running launcher. (Whether a subnet
// is free again afterwards is not asserted: another test may lease it at any moment.)
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/child_process.h"
#include "testsupport/net_lease.h"
#include "testsupport/simulator.h"

namespace simulator_test {
namespace {

using namespace kavri::testsupport;

// The launcher with one module and no host on subnet k, started as a user starts it: without
// a lease of ours. The harness's options give this build tree's programs and a root.
bool startLauncherOn(ChildProcess& launcher, const Simulator& sim, int k)
{
    ChildOptions options;
    options.args = sim.baseOptions();
    const std::vector<std::string> own = {"--subnet", "127." + std::to_string(k), "--modules", "1", "--no-host"};
    options.args.insert(options.args.end(), own.begin(), own.end());
    return launcher.start(sourcePath("run-simulator.sh"), options);
}

TEST(SubnetLock, TheLauncherRefusesASubnetATestHolds)
{
    Simulator sim;
    ASSERT_TRUE(sim.valid());
    auto held = SubnetLease::acquire();
    ASSERT_TRUE(held);

    ChildProcess launcher;
    ASSERT_TRUE(startLauncherOn(launcher, sim, held->k())) << launcher.errorText();
    const ExitStatus status = launcher.wait(kLauncherBound);
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
    EXPECT_NE(launcher.stderrText().find("subnet " + held->prefix() + " is taken"), std::string::npos)
        << launcher.stderrText();
    EXPECT_TRUE(sim.processesInRoot().empty());
}

TEST(SubnetLock, ALeaseSkipsTheSubnetOfARunningLauncher)
{
    Simulator sim;
    ASSERT_TRUE(sim.valid());
    ChildProcess launcher;
    int k = 0;
    // A subnet free a moment ago can be leased by another test before the launcher locks it:
    // then take another.
    for (int attempt = 0; attempt < 5 && k == 0; ++attempt) {
        auto free = SubnetLease::acquire();
        ASSERT_TRUE(free);
        const int candidate = free->k();
        free.reset();
        ASSERT_TRUE(startLauncherOn(launcher, sim, candidate)) << launcher.errorText();
        const std::string line = "module 1: 127." + std::to_string(candidate) + ".7.1:6001\n";
        const auto running = [&] {
            const std::string output = launcher.stdoutText();
            return output.find(line) != std::string::npos &&
                   output.find("The simulated instrument runs") != std::string::npos;
        };
        if (launcher.waitUntil(running, kLauncherBound)) {
            k = candidate;
        } else {
            ASSERT_NE(launcher.stderrText().find("is taken"), std::string::npos) << launcher.stderrText();
        }
    }
    ASSERT_NE(k, 0);

    EXPECT_FALSE(SubnetLease::tryAcquire(k)) << "the subnet of a running launcher was leased";
    const ExitStatus status = launcher.stop(kLauncherBound);
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe() << "\n" << launcher.stderrText();
    // The lock goes with the last of the launcher's programs (they inherit it).
    EXPECT_TRUE(sim.processesInRoot().empty());
}

}  // namespace
}  // namespace simulator_test
