// A host killed while it stores a setup, at each point of the store, then started again: the
// setup recalled afterwards is one store's, whole on every channel, never a mix of two.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "fake_modules_host.h"
#include "testsupport/temp_root.h"

namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;

constexpr const char* kOk = "+OK";
constexpr int kChannels = 4;
constexpr double kStoredBefore = 1.5e9;
constexpr double kStoredNow = 2.5e9;

class SetupStoreCrash : public FakeModulesHost {
protected:
    // Every channel's frequency through the host.
    void tune(double hz)
    {
        for (int ch = 1; ch <= kChannels; ++ch)
            ASSERT_EQ(ask(":INST " + std::to_string(ch) + ";:FREQ " + std::to_string(static_cast<long long>(hz))), kOk);
    }
    std::vector<double> frequencies()
    {
        const HostRecords now = records();
        std::vector<double> result;
        for (int ch = 1; ch <= kChannels; ++ch) result.push_back(now.number(static_cast<uint32_t>(ch), LDT_FREQ));
        return result;
    }
    // Starts the host again after it died by itself.
    void startAfterCrash()
    {
        client.close();
        const ExitStatus status = host.process().wait(30s);
        ASSERT_EQ(status.signal, SIGKILL) << status.describe();
        ::unlink(host.root().file("run/kavri/scpi-ready").c_str());
        host.environment("KAVRI_SIM_FAIL=");
        ASSERT_TRUE(host.start()) << host.errorText();
        ASSERT_TRUE(host.connect(client)) << client.errorText();
    }
};

TEST_F(SetupStoreCrash, EachCrashPointLeavesOneStoreWholeAfterTheRestart)
{
    start(kChannels);
    const struct {
        const char* crash;
        double recalled;
    } cases[] = {
        {"crash:setup-file-1", kStoredBefore},
        {"crash:setup-file-2", kStoredBefore},
        {"crash:setup-file-3", kStoredBefore},
        {"crash:setup-rename-1", kStoredNow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.crash);
        tune(kStoredBefore);
        ASSERT_EQ(ask(":SYST:SET:STOR 2"), kOk);
        host.environment(std::string("KAVRI_SIM_FAIL=") + c.crash);
        restart();
        tune(kStoredNow);

        // The store never answers: the host is gone half way through it.
        ASSERT_TRUE(client.send(":SYST:SET:STOR 2\n"));
        EXPECT_TRUE(client.waitForClose(30s));
        startAfterCrash();

        EXPECT_EQ(ask(":SYST:SET:REC 2"), kOk);
        EXPECT_EQ(frequencies(), std::vector<double>(kChannels, c.recalled));
        for (int ch = 1; ch <= kChannels; ++ch)
            EXPECT_EQ(folderNames(host.root().file("home/kavri/orvak/preset/" + std::to_string(ch))),
                      std::set<std::string>{"preset-2.json"})
                << ch;
        EXPECT_FALSE(host.root().exists("home/kavri/orvak/preset/setup-store.mark"));
    }
    EXPECT_TRUE(logged("Setup store interrupted by a restart completed: 3 file(s) renamed"));
}

}  // namespace
