// A batch the module answers with an error (or past the reply bound) still ran its other
// settings: sdk_test_host in front of a real, calibrated module_scpi_server on a leased 127.k.
// The client's reply stays the module's, and before it leaves, the records take what the
// module runs, so a store right after the message keeps it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "datakavri/datakavri.h"
#include "host_records.h"
#include "testsupport/module_server.h"
#include "testsupport/scpi_client.h"
#include "testsupport/sdk_test_host.h"

namespace {

using namespace kavri::testsupport;

constexpr const char* kOk = "+OK";

// Files whose catalogue fills most of one module answer: five such answers in one batch pass
// the host's reply bound.
constexpr int kListFiles = 95;
constexpr size_t kListNameLength = 140;
constexpr int kCataloguesPastTheBound = 5;

class BatchTruth : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.valid());
        server = std::make_unique<ModuleServer>(host.subnet(), 1);
        server->module().sampleCalibration();
        for (int i = 0; i < kListFiles; ++i) {
            std::string name = std::to_string(i) + "-";
            name.resize(kListNameLength, 'x');
            server->module().file(name + ".flist", "x");
        }
        ASSERT_TRUE(server->start()) << server->errorText();
        ASSERT_TRUE(host.modules(1).moduleWait(60).start()) << host.errorText();
        ASSERT_TRUE(host.connect(client)) << client.errorText();
    }

    std::string ask(const std::string& message) { return kavri::testsupport::ask(client, message + "\n"); }
    // The module's own answer to a query, as a number.
    double moduleNumber(const std::string& query)
    {
        ScpiClient direct;
        std::string reply;
        if (!server->connect(direct) || !direct.query(query + "\n", reply)) return -12345;
        return std::strtod(reply.c_str(), nullptr);
    }
    HostRecords records() { return HostRecords(host.root().file("dev/shm/kavriData")); }
    // Element `element` of channel 1's stored setup `index`, as its file holds it.
    double stored(int index, KavriElement element)
    {
        KAVRI_CONFIG record{};
        const std::string path =
            host.root().file("home/kavri/orvak/preset/1/preset-" + std::to_string(index) + ".json");
        if (KavriData().init_cmd_config(path.c_str(), &record) != 0) return -12345;
        double value = 0;
        std::memcpy(&value, reinterpret_cast<const char*>(&record) + KavriData::kavriMap[element].pos, sizeof value);
        return value;
    }

    SdkTestHost host;
    std::unique_ptr<ModuleServer> server;
    ScpiClient client;
};

std::string pastTheBound()
{
    std::string queries;
    for (int i = 0; i < kCataloguesPastTheBound; ++i) queries += ";:SYST:FILE:CAT:LIST?";
    return queries;
}

TEST_F(BatchTruth, ARefusedBatchLeavesTheRecordsAndTheStoreWithWhatTheModuleRuns)
{
    const struct {
        const char* name;
        const char* before;  // sets the element to another value first
        std::string batch;
        const char* error;  // the reply's start: the module's error, relayed
        KavriElement element;
        const char* query;  // the module's own query of the element
        double runs;        // what the module runs after the batch
    } cases[] = {
        {"a setting refused after it", ":FREQ 1.5e9", ":FREQ 2.3e9;:POW 50", "-ERR -222", LDT_FREQ, ":FREQ?", 2.3e9},
        {"a setting with a surplus parameter after it", ":PHAS 10", ":PHAS 12.5;:POW -3,1", "-ERR -108", LDT_PHASE,
         ":PHAS?", 12.5},
        {"a reply past the bound", ":POW -2", ":POW -7" + pastTheBound(), "-ERR -223, \"Too much data\"", LDT_PWR,
         ":POW?", -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ask(c.before), kOk);
        const std::string reply = ask(c.batch);
        EXPECT_EQ(reply.rfind(c.error, 0), 0u) << reply;
        EXPECT_EQ(reply.find("+OK"), std::string::npos) << reply;
        // The module ran the setting, and the record holds it as soon as the reply came.
        EXPECT_EQ(moduleNumber(c.query), c.runs);
        EXPECT_EQ(records().number(1, c.element), c.runs);
        EXPECT_EQ(std::strtod(ask(c.query).c_str(), nullptr), c.runs);

        ASSERT_EQ(ask(":SYST:SET:STOR 3"), kOk);
        EXPECT_EQ(stored(3, c.element), c.runs);
    }
    // The module stayed live throughout.
    EXPECT_EQ(records().number(1, LDT_CHAN_STAT), 1);
    EXPECT_TRUE(host.root().loggedLine("Mod 1: 1 setting(s) read back after a batch answered with an error"));
}

}  // namespace
