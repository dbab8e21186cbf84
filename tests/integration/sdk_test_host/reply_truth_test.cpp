// Every reply says what happened: sdk_test_host in front of a real, calibrated module_scpi_server
// on a leased 127.k. A command with a parameter too many is refused before it acts, on the host
// and on the module; a text result that begins with "-ERR" is a value in a reply closed with
// "+OK"; a refused name with ";", quotes, "#" and digits or a line end comes back from the error
// query as one escaped value, and so does a stored name in a catalogue. After each case the
// host's reply, its channel record and the module agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "host_records.h"
#include "testsupport/module_server.h"
#include "testsupport/scpi_client.h"
#include "testsupport/sdk_test_host.h"
#include "testsupport/temp_root.h"

namespace {

using namespace kavri::testsupport;

constexpr const char* kOk = "+OK";
constexpr const char* kNotAllowed = "-ERR -108, \"Parameter not allowed\"";
constexpr const char* kNameRefused = "-ERR -256, \"File name not found\"";
constexpr const char* kNoErrors = "0, no errors;+OK";

class ReplyTruth : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.valid());
        server = std::make_unique<ModuleServer>(host.subnet(), 1);
        server->module().sampleCalibration();
        ASSERT_TRUE(server->start()) << server->errorText();
        ASSERT_TRUE(host.modules(1).moduleWait(60).start()) << host.errorText();
        ASSERT_TRUE(host.connect(client)) << client.errorText();
    }

    std::string ask(const std::string& message) { return kavri::testsupport::ask(client, message + "\n"); }
    // The module's own answer to a query, without ";+OK".
    std::string moduleValue(const std::string& query)
    {
        ScpiClient direct;
        std::string reply;
        if (!server->connect(direct) || !direct.query(query + "\n", reply)) return "<no answer>";
        return reply.substr(0, reply.rfind(";+OK"));
    }
    HostRecords records() { return HostRecords(host.root().file("dev/shm/kavriData")); }

    SdkTestHost host;
    std::unique_ptr<ModuleServer> server;
    ScpiClient client;
};

// A setting with a parameter too many changes neither the module nor the record, whether the
// host serves it or forwards it; the module's queue names the surplus parameter.
TEST_F(ReplyTruth, ASurplusParameterRefusesTheSettingOnBothSides)
{
    const struct {
        const char* message;
        const char* query;  // the module's value
        KavriElement element;
        const char* queue;  // the error query's answer afterwards
    } cases[] = {
        // Served by the host (the module never sees them).
        {":OUTP ON,1", ":OUTP?", LDT_RF_OUT, kNoErrors},
        {":OUTP ON , \"x\"", ":OUTP?", LDT_RF_OUT, kNoErrors},
        {":TRIG:SOUR EXT,1", ":TRIG:SOUR?", LDT_TRG_SRC, kNoErrors},
        {":AM:SOUR EXT,1", ":AM:SOUR?", LDT_AM_SRC, kNoErrors},
        // Forwarded: the module refuses them.
        {":FREQ 2.1e9,5", ":FREQ?", LDT_FREQ, "Error: -108, Param 1;+OK"},
        {":POW -5,1", ":POW?", LDT_PWR, "Error: -108, Param 1;+OK"},
        {":PHAS 10,1", ":PHAS?", LDT_PHASE, "Error: -108, Param 1;+OK"},
        {":AM:DEPT 50,1", ":AM:DEPT?", LDT_AM_DEPT, "Error: -108, Param 1;+OK"},
        {":FM:DEV 1000,1", ":FM:DEV?", LDT_FM_DEV, "Error: -108, Param 1;+OK"},
        {":FRSW:STEP 10,1", ":FRSW:STEP?", LDT_FRS_STEPS, "Error: -108, Param 1;+OK"},
        {":TRIG:COUN 5,1", ":TRIG:COUN?", LDT_TRG_COUNT, "Error: -108, Param 1;+OK"},
        {":PULS:WIDT 1e-6,1", ":PULS:WIDT?", LDT_PULS_WIDTH, "Error: -108, Param 1;+OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string moduleBefore = moduleValue(c.query);
        const std::string recordBefore = records().text(1, c.element);
        EXPECT_EQ(ask(c.message), kNotAllowed);
        EXPECT_EQ(moduleValue(c.query), moduleBefore);
        EXPECT_EQ(records().text(1, c.element), recordBefore);
        EXPECT_EQ(ask(":SYST:ERR?"), c.queue);
        EXPECT_EQ(ask(":SYST:ERR?"), kNoErrors);
    }
    // The same settings without the surplus are taken on both sides.
    EXPECT_EQ(ask(":OUTP ON;:FREQ 2.1e9;:POW -5"), kOk);
    EXPECT_EQ(moduleValue(":OUTP?"), "1");
    EXPECT_EQ(records().number(1, LDT_RF_OUT), 1);
    EXPECT_EQ(records().number(1, LDT_FREQ), 2.1e9);
    EXPECT_EQ(records().number(1, LDT_PWR), -5);
}

TEST_F(ReplyTruth, HostCommandsWithASurplusParameterChangeNothing)
{
    const std::string settings = ":INST?;:SYST:POW:SET?;:SYST:COMM:LAN:PORT?;:SYST:COMM:LAN:DHCP?;:OUTP:REST:MODE?";
    const std::string before = ask(settings);
    ASSERT_EQ(before.substr(before.size() - 4), ";+OK") << before;
    const char* const messages[] = {":INST 1,1",
                                    ":INST? 1",
                                    ":OUTP? 1",
                                    ":SYST:SET:STOR 1,2",
                                    ":SYST:POW:SET 1,1",
                                    ":SYST:COMM:LAN:PORT 5026,1",
                                    ":SYST:COMM:LAN:DHCP ON,1",
                                    ":SYST:COMM:LAN:IPAD 10.0.0.5,1",
                                    ":OUTP:REST:MODE AUTO,1",
                                    ":SYST:BAT? 1"};
    for (const char* message : messages) {
        SCOPED_TRACE(message);
        EXPECT_EQ(ask(message), kNotAllowed);
    }
    EXPECT_EQ(ask(settings), before);
}

// A catalogue answer that begins with "-ERR" is a value: the batch's "+OK" stays and every
// setting of the batch reaches the record.
TEST_F(ReplyTruth, ATextBeginningWithAnErrorMarkIsAValue)
{
    ASSERT_EQ(ask(":LIST:DEF 1,1e9,0,0,0,0.001"), kOk);
    ASSERT_EQ(ask(":SYST:FILE:STOR:LIST \"-ERR -222\""), kOk);
    const std::string reply = ask(":INST 1;:FREQ 3.3e9;:POW -7;:SYST:FILE:CAT:LIST?");
    EXPECT_EQ(reply.rfind("-ERR -222.flist \t16 bytes,Total space: ", 0), 0u) << reply;
    EXPECT_EQ(reply.substr(reply.size() - 4), ";+OK") << reply;
    EXPECT_EQ(records().number(1, LDT_FREQ), 3.3e9);
    EXPECT_EQ(records().number(1, LDT_PWR), -7);
    EXPECT_EQ(moduleValue(":FREQ?"), "3300000000");
    EXPECT_EQ(moduleValue(":POW?"), "-7");
}

// A refused name comes back from the error query as one value: the results after it keep
// their places, so the record takes the module's values.
TEST_F(ReplyTruth, ARefusedNameReadsAsOneValue)
{
    ASSERT_EQ(ask(":LIST:DEF 1,1e9,0,0,0,0.001;:FREQ 3e9;:POW -5"), kOk);
    const struct {
        const char* message;
        const char* queue;
    } cases[] = {
        {":SYST:FILE:STOR:LIST \"q;7e9;-3\"", "Error: -256, invalid file name q\\x3B7e9\\x3B-3"},
        {":SYST:FILE:STOR:LIST \"a\r\nb\"", "Error: -256, invalid file name a\\x0D\\x0Ab"},
        {":SYST:FILE:STOR:LIST \"say \"\"x\"\"\"", "Error: -256, invalid file name say \\x22x\\x22"},
        {":SYST:FILE:DEL:FILE reflist", "Error: -256, invalid file name reflist"},
        // "#2" and digits would read as a block of 10 bytes after the earlier results.
        {":SYST:FILE:DEL:FILE \"x#210\"", "Error: -256, invalid file name x\\x23210"},
        {":SYST:FILE:STOR:LIST \"#9999999999\"", "Error: -256, invalid file name \\x239999999999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ask(c.message), kNameRefused);
        EXPECT_EQ(ask(":SYST:ERR?;:FREQ?;:POW?"), std::string(c.queue) + ";3000000000;-5;+OK");
        EXPECT_EQ(records().number(1, LDT_FREQ), 3e9);
        EXPECT_EQ(records().number(1, LDT_PWR), -5);
        // The client is not a reply behind.
        EXPECT_EQ(ask(":FREQ?"), "3000000000;+OK");
    }
    EXPECT_EQ(ask(":SYST:FILE:CAT:LIST?").rfind("Total space: ", 0), 0u);
}

// A list stored before names refused "#": the catalogue answers its name escaped, whole and in
// its own reply, and the file can still be loaded and deleted by its name.
TEST_F(ReplyTruth, AStoredNameHoldingABlockHeaderReadsAsOneValue)
{
    ASSERT_EQ(ask(":LIST:DEF 1,1e9,0,0,0,0.001;:FREQ 3e9;:POW -5"), kOk);
    ASSERT_EQ(ask(":SYST:FILE:STOR:LIST ref"), kOk);
    const std::string stored = kavri::testsupport::readWholeFile(server->module().path("ref.flist"));
    ASSERT_TRUE(server->module().writeFile("r#9999999999.flist", stored));
    ASSERT_EQ(ask(":SYST:FILE:DEL:FILE \"ref.flist\""), kOk);

    const std::string reply = ask(":FREQ?;:SYST:FILE:CAT:LIST?;:POW?");
    EXPECT_EQ(reply.rfind("3000000000;r\\x239999999999.flist \t16 bytes,Total space: ", 0), 0u) << reply;
    const std::string end = " bytes;-5;+OK";  // the space text's end, then the power
    EXPECT_EQ(reply.substr(reply.size() - std::min(reply.size(), end.size())), end) << reply;
    EXPECT_EQ(records().number(1, LDT_FREQ), 3e9);
    EXPECT_EQ(records().number(1, LDT_PWR), -5);
    EXPECT_EQ(ask(":FREQ?"), "3000000000;+OK");

    EXPECT_EQ(ask(":LIST:DEL:ALL;:SYST:FILE:LOAD:LIST \"r#9999999999\""), kOk);
    EXPECT_EQ(ask(":SYST:FILE:DEL:FILE \"r#9999999999.flist\""), kOk);
    EXPECT_EQ(ask(":SYST:FILE:CAT:LIST?").rfind("Total space: ", 0), 0u);
    EXPECT_EQ(ask(":SYST:ERR?"), kNoErrors);
}

}  // namespace
