// The host's channel records as the GUI reads them: sdk_test_host with two real modules on a
// leased 127.k writes $KAVRI_ROOT/dev/shm/kavriData at start-up (the factory setup pushed to
// the modules, identity, architecture, options, battery, each module's data and temperatures);
// a restart keeps what nobody rewrites.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "datakavri/datakavri.h"
#include "host_records.h"
#include "host_utils/channel_records.h"
#include "posix/unique_fd.h"
#include "testsupport/module_server.h"
#include "testsupport/sdk_test_host.h"

namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;

constexpr const char* kObject = "dev/shm/kavriData";

using Records = HostRecords;

class HostChannelRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.valid());
        host.environment("KAVRI_TEST_TEMP_PERIOD_MS=200");
        for (int n : {1, 2}) {
            modules[n - 1] = std::make_unique<ModuleServer>(host.subnet(), n);
            ASSERT_TRUE(modules[n - 1]->start()) << modules[n - 1]->errorText();
        }
    }

    // The value module n gives for a query, asked directly.
    std::string moduleValue(int n, const std::string& query)
    {
        ScpiClient client;
        std::string reply;
        if (!modules[n - 1]->connect(client) || !client.query(query + "\n", reply)) return "<no answer>";
        return reply.substr(0, reply.find(';'));
    }

    std::string path() { return host.root().file(kObject); }
    struct stat info()
    {
        struct stat result {};
        ::stat(path().c_str(), &result);
        return result;
    }

    SdkTestHost host;
    std::unique_ptr<ModuleServer> modules[2];
};

TEST_F(HostChannelRecords, StartUpFillsEveryRecord)
{
    // An object of another size and mode that an earlier run left.
    ASSERT_TRUE(host.root().writeFile(kObject, std::string(1000, '\x7f'), 0666));
    ASSERT_TRUE(host.modules(2).moduleWait(60).start()) << host.errorText();
    EXPECT_EQ(info().st_size, 3632);
    EXPECT_EQ(info().st_mode & 07777, 0644u);

    const Records records(path());
    ASSERT_TRUE(records.map().mapped());
    EXPECT_EQ(records.map().channels(), 2u);
    for (uint32_t ch : {1u, 2u}) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        EXPECT_EQ(records.text(ch, LDT_INF_MODEL), "ZR6391P");
        EXPECT_EQ(records.text(ch, LDT_INF_TYPE), "spi");
        EXPECT_EQ(records.number(ch, LDT_FREQ_MAX), 2e10);
        EXPECT_EQ(records.number(ch, LDT_FRS_STOP_MAX), 2e10);
        EXPECT_EQ(records.text(ch, LDT_MANUFACT), "Orvak Electronics Ltd.");
        EXPECT_EQ(records.text(ch, LDT_INF_SERIAL), "0000000");
        EXPECT_EQ(records.text(ch, LDT_OPT), "8G,MOD,BAT");
        EXPECT_EQ(records.number(ch, LDT_BATT), -1);
        EXPECT_EQ(records.number(ch, LDT_CURRENT_STATUS), 0);
        EXPECT_FALSE(records.text(ch, LDT_HOST).empty());
        EXPECT_EQ(records.text(ch, LDT_HARD).size(), 1u);
        EXPECT_EQ(records.text(ch, LDT_FPGA), moduleValue(static_cast<int>(ch), ":SYST:INF:FPGA?"));
        EXPECT_EQ(records.text(ch, LDT_CALIB_DATE), moduleValue(static_cast<int>(ch), ":SYST:INF:CAL?"));
        EXPECT_EQ(records.text(ch, LDT_REF_OSC_FREQ), moduleValue(static_cast<int>(ch), ":ROSC:OUTP:FREQ?"));
    }
    // Record 2 starts at byte 1816.
    const char* bytes = static_cast<const char*>(records.map().data());
    EXPECT_STREQ(bytes + 1816 + KavriData::kavriMap[LDT_INF_MODEL].pos, "ZR6391P");
    // The temperature poll writes each module's temperature.
    EXPECT_TRUE(pollUntil([&] { return records.number(1, LDT_TEMP) > 0 && records.number(2, LDT_TEMP) > 0; }, 20s));
    // The factory setup reached the real modules: what they can set took, the level of these
    // uncalibrated modules was refused and logged, and the pass went on.
    EXPECT_FALSE(host.root().logged("Failed to load default database on boot"));
    EXPECT_TRUE(host.root().loggedLine("command :FREQuency sent: OK"));
    EXPECT_TRUE(host.root().loggedLine("command :POWer sent: -ERR -221, \"Settings conflict\""));
    EXPECT_TRUE(host.root().loggedLine("command :PULSe:SOURce sent: OK"));
    EXPECT_TRUE(host.root().loggedLine("command :PRSWeep sent: OK"));
    for (uint32_t ch : {1u, 2u}) EXPECT_EQ(records.number(ch, LDT_CHAN_STAT), 1);
}

TEST_F(HostChannelRecords, ARestartKeepsWhatNobodyRewrites)
{
    ASSERT_TRUE(host.modules(2).moduleWait(60).start()) << host.errorText();
    ASSERT_TRUE(host.stop().exited);
    // Without setup files the boot recall rewrites nothing; a text nobody writes at start-up,
    // in record 2.
    for (int ch : {1, 2}) ::unlink(host.root().file("home/kavri/orvak/json/ch" + std::to_string(ch) + ".json").c_str());
    ASSERT_TRUE(Records(path()).plant(2, LDT_LIST_DEF, "bench-7"));
    ::unlink(host.root().file("run/kavri/scpi-ready").c_str());
    ASSERT_TRUE(host.start()) << host.errorText();
    const Records records(path());
    EXPECT_EQ(records.map().channels(), 2u);
    EXPECT_EQ(records.text(2, LDT_LIST_DEF), "bench-7");
    EXPECT_EQ(records.text(2, LDT_INF_MODEL), "ZR6391P");
}

}  // namespace
