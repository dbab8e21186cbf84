// The host's start-up with its modules: sdk_test_host beside real module_scpi_server
// processes on one leased 127.k, the host's board links simulated under its KAVRI_ROOT. The
// host logs each module's live flag and the start-up self-test's result.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "testsupport/module_server.h"
#include "testsupport/sdk_test_host.h"
#include "testsupport/sim_net_links.h"

namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;

class HostWithModules : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.valid()); }

    // Module n's server on the host's subnet, and the host's link to it.
    ModuleServer& module(int n, bool withLink = true)
    {
        servers[n - 1] = std::make_unique<ModuleServer>(host.subnet(), n);
        if (withLink) {
            const std::string ifname = "usb" + std::to_string(n - 1);
            EXPECT_TRUE(writeSimNetLink(host.root(), {ifname, "1-1." + std::to_string(n) + ":1.0", "rndis_host",
                                                      host.subnet().address(6 + n, 2)}));
        }
        return *servers[n - 1];
    }
    bool logged(const std::string& line) { return host.root().loggedLine(line); }

    SdkTestHost host;
    std::unique_ptr<ModuleServer> servers[4];
};

TEST_F(HostWithModules, BothModulesLiveAndTheSelfTestPasses)
{
    ASSERT_TRUE(module(1).start()) << module(1).errorText();
    ASSERT_TRUE(servers[0]->valid());
    ASSERT_TRUE(module(2).start()) << servers[1]->errorText();
    ASSERT_TRUE(host.modules(2).moduleWait(60).start()) << host.errorText();
    EXPECT_TRUE(logged("module 1 live: 1"));
    EXPECT_TRUE(logged("module 2 live: 1"));
    EXPECT_TRUE(logged("PBIT MODULES test: status 0 code 0x0"));
}

TEST_F(HostWithModules, ModuleStartedLateBecomesLive)
{
    ModuleServer& late = module(1);
    bool started = false;
    std::thread startUp([&] { started = host.moduleWait(60).start(); });
    // The host has asked and been refused before the module starts.
    const bool refused = pollUntil([&] { return host.root().logged("checkKavriReply: -ERR Unable to connect"); }, 30s);
    const bool moduleStarted = late.start();
    startUp.join();
    ASSERT_TRUE(refused);
    ASSERT_TRUE(moduleStarted) << late.errorText();
    ASSERT_TRUE(started) << host.errorText();
    EXPECT_TRUE(logged("module 1 live: 1"));
    EXPECT_TRUE(logged("PBIT MODULES test: status 0 code 0x0"));
}

TEST_F(HostWithModules, AbsentModuleIsNotLiveAndCodedInItsBits)
{
    ASSERT_TRUE(module(1).start()) << servers[0]->errorText();
    ASSERT_TRUE(host.modules(2).moduleWait(2).start()) << host.errorText();
    EXPECT_TRUE(logged("module 1 live: 1"));
    EXPECT_TRUE(logged("module 2 live: 0"));
    EXPECT_TRUE(logged("PBIT MODULES test: status 1 code 0xD0"));
    EXPECT_TRUE(host.root().logged("getModuleData: :SYST:INF:CAL?\r\n reply: -ERR Unable to connect"));
}

TEST_F(HostWithModules, StopDuringTheTemperaturePauseEndsInOrder)
{
    ASSERT_TRUE(module(1).start()) << servers[0]->errorText();
    ASSERT_TRUE(host.moduleWait(60).start()) << host.errorText();
    ASSERT_TRUE(pollUntil([&] { return logged("ThreadRunTempratureFunction: thread running"); }, 10s));
    const ExitStatus status = host.stop();  // the product's 30 s pause has just begun
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe();
    EXPECT_TRUE(logged("ThreadRunTempratureFunction: thread exit"));
}

}  // namespace
