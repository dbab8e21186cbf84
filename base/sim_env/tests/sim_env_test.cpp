/*
 * Tests the simulation helpers, with variables set per scope through ScopedEnv. It covers built-in
 * paths below KAVRI_ROOT, refusal of roots that resolve to "/", addresses derived from the module
 * subnet, the loopback guard, simulation mode, and the syslog mirror file. Several tests assert a
 * non-hardware build, because the board build answers differently.
 */
#include "sim_env/sim_env.h"

#include "posix/files.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace {

using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;

TEST(BuiltinPath, TakenBelowKavriRoot)
{
    // The trailing slash is dropped by kavriRoot, so no double slash appears in the joined paths.
    ScopedEnv root("KAVRI_ROOT", "/tmp/some-root/");
    EXPECT_EQ(kavri::builtinPath("/home/kavri/orvak/config"), "/tmp/some-root/home/kavri/orvak/config");
    EXPECT_EQ(kavri::builtinPath("/dev/spidev0.0"), "/tmp/some-root/dev/spidev0.0");
}

TEST(BuiltinPath, WithoutRootASimulationBuildOpensNothing)
{
    ScopedEnv root("KAVRI_ROOT", nullptr);
    // Only a simulation build answers an empty path; the hardware build would return the path
    // itself.
    ASSERT_FALSE(kavri::hardwareBuild());
    EXPECT_EQ(kavri::builtinPath("/run/kavri"), "");
    EXPECT_FALSE(kavri::requireRoot("sim_env_test"));
}

// "/" as the root would put every built-in path on the machine's own folders.
TEST(BuiltinPath, TheMachinesOwnRootIsNoSimulationRoot)
{
    ASSERT_FALSE(kavri::hardwareBuild());
    // "//" trims to "/", and "/tmp/.." is caught because realpath resolves it to "/".
    for (const char* slash : {"/", "//", "/tmp/.."}) {
        ScopedEnv root("KAVRI_ROOT", slash);
        EXPECT_EQ(kavri::builtinPath("/home/kavri/orvak/config"), "") << slash;
        EXPECT_FALSE(kavri::requireRoot("sim_env_test")) << slash;
    }
}

TEST(ModuleAddress, FollowsTheSubnet)
{
    {
        ScopedEnv subnet("KAVRI_MODULE_SUBNET", nullptr);
        // Module n lives at subnet.(6+n).1: module 1 gives 7 and module 4 gives 10.
        EXPECT_EQ(kavri::moduleAddress(1), "192.168.7.1");
        EXPECT_EQ(kavri::moduleAddress(4), "192.168.10.1");
    }
    // A subnet beginning with 127 keeps module addresses inside loopback, where simulation builds
    // may reach them.
    ScopedEnv subnet("KAVRI_MODULE_SUBNET", "127.42");
    EXPECT_EQ(kavri::moduleAddress(2), "127.42.8.1");
    EXPECT_EQ(kavri::hostAddress(), "127.42.0.1");
}

TEST(LoopbackGuard, RefusesEverythingOutsideLoopback)
{
    struct Case {
        const char* address;
        bool allowed;
    } cases[] = {
        {"127.0.0.1", true}, {"127.0.7.1", true},        {"127.255.255.254", true}, {"192.168.7.1", false},
        {"10.0.0.1", false}, {"255.255.255.255", false}, {"128.0.0.1", false},      {"not-an-ip", false},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(kavri::destinationAllowed(c.address, &why), c.allowed) << c.address;
        if (!c.allowed) {
            EXPECT_NE(why.find("refused"), std::string::npos) << why;
        }
    }
}

TEST(SimulationMode, OnlyTheValueOneSwitchesItOn)
{
    {
        ScopedEnv sim("KAVRI_SIMULATION", "1");
        EXPECT_TRUE(kavri::simulationMode());
    }
    // Any value but exactly "1", including "0", leaves simulation mode off.
    ScopedEnv sim("KAVRI_SIMULATION", "0");
    EXPECT_FALSE(kavri::simulationMode());
}

TEST(SyslogMirror, AppendsOneLinePerMessageUnderTheRoot)
{
    TempRoot root;
    kavri::syslogMirror(LOG_INFO, "[Test] first %d", 1);
    // A message already ending in a newline gets no second one, while the first gets one added.
    kavri::syslogMirror(LOG_ERR, "[Test] second\n");
    EXPECT_EQ(root.syslogText(), "[Test] first 1\n[Test] second\n");
}

// A FIFO planted where the mirror is expected must not stop the program that logs.
TEST(SyslogMirror, AFifoInsteadOfTheFileDoesNotBlock)
{
    TempRoot root;
    const std::string logFolder = root.file("var/log");
    ASSERT_TRUE(kavri::makeDirectories(logFolder));
    ASSERT_EQ(::mkfifo((logFolder + "/syslog").c_str(), 0644), 0);
    auto call = std::async(std::launch::async, [] { kavri::syslogMirror(LOG_INFO, "[Test] into a fifo"); });
    // The limit is generous; it fails only if the call is still blocked.
    const bool returned = call.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!returned) {
        // Let the blocked writer go: a reader opens the other end.
        const int reader = ::open((logFolder + "/syslog").c_str(), O_RDONLY | O_NONBLOCK);
        call.wait();
        ::close(reader);
    }
    EXPECT_TRUE(returned) << "syslogMirror blocked on a FIFO";
}

}  // namespace
