// The host's local handlers on a front end of the test's own over a socketpair: the
// architecture line of every family's rows, and what the handlers do when the context lacks
// the module-link manager or the device.
#include <gtest/gtest.h>

#include <string>

#include "instrument_sdk/IKavriDeviceManager.h"
#include "instrument_sdk/ScpiFrontEnd.h"
#include "instrument_sdk/ScpiHandlers.h"
#include "instrument_sdk/ScpiParser.h"
#include "support/front_end_client.h"
#include "support/stub_device.h"
#include "testsupport/temp_root.h"

namespace {

using namespace OrvakElec::Kavri;
using sdk_test::FrontEndClient;

// A device whose architecture row the test chooses.
class RowDevice final : public sdk_test::StubDevice {
public:
    RowDevice() : StubDevice('D') {}
};

class LocalHandlers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(client.open(frontEnd)); }

    kavri::testsupport::TempRoot root;
    ScpiFrontEnd frontEnd{scpi_commands, {"Maker", "Model", "Serial", "1.0"}};
    FrontEndClient client;
    RowDevice device;
};

TEST_F(LocalHandlers, ArchitectureLineOfEveryFamily)
{
    frontEnd.record().ptrDevice = static_cast<IKavriDeviceManager*>(&device);
    const struct {
        sDevArch_t row;
        const char* reply;
    } cases[] = {
        {{"ZRX6535P", 20000000000ULL, 1, DEV_USB, 0x6535, 0x6B1E, PortableDevice},
         "ZRX6535P,20000,1,usb,6535,6b1e,portable;+OK"},
        {{"QTW-7640", 40000000000ULL, 1, DEV_USB, 0x7640, 0x3C58, Qtw4000Device},
         "QTW-7640,40000,1,usb,7640,3c58,qtw4000;+OK"},
        {{"BENCH-4", 14000000000ULL, 4, DEV_SPI, 0x0, 0x10, BenchtopDevice}, "BENCH-4,14000,4,spi,0,10,benchtop;+OK"},
        // The MHz are whole: 8.9999 GHz reads 8999.
        {{"ZRX6135P", 8999999999ULL, 1, 7, 0x6135, 0x6B1E, PortableDevice},
         "ZRX6135P,8999,1,spi,6135,6b1e,portable;+OK"},
        // A row of no family has no word: nothing answered.
        {{"ODD", 8000000000ULL, 1, DEV_USB, 1, 2, InvalidDevice}, "-ERR -200, \"Execution error\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row.model);
        device.m_devArch = &c.row;
        EXPECT_EQ(client.ask(":INF:DEV:ARCH?\n"), c.reply);
    }
    device.m_devArch = nullptr;
    EXPECT_EQ(client.ask(":INF:DEV:ARCH?\n"), "-ERR -200, \"Execution error\"");
}

TEST_F(LocalHandlers, ContextWithoutManagerOrDevice)
{
    // Nothing to reach: the handler fails without an error of its own, or does what it can.
    const struct {
        const char* message;
        const char* reply;
    } cases[] = {
        {":INST 1\n", "-ERR -200, \"Execution error\""},
        {":INST?\n", "-ERR -200, \"Execution error\""},
        {":OUTP ON\n", "-ERR -200, \"Execution error\""},
        {":OUTP?\n", "-ERR -200, \"Execution error\""},
        {":TRIG:COUP ALL\n", "-ERR -200, \"Execution error\""},
        {":TRIG:COUP?\n", "NONE;+OK"},
        {":OUTP:REST:MODE AUTO\n", "+OK"},
        {":OUTP:REST:MODE?\n", "-ERR -200, \"Execution error\""},
        {":SYST:FAN:MODE FIXED\n", "+OK"},
        {":SYST:FAN:MODE?\n", "-ERR -200, \"Execution error\""},
        {":MOD:ENAB:MASK 5\n", "+OK"},
        {":INF:SLAV?\n", "+OK"},
        {":SYST:INF:MOD?\n", "-ERR -200, \"Execution error\""},
        {":SYST:COMM:LAN:IPAD 10.0.0.5\n", "-ERR -200, \"Execution error\""},
        {":SYST:COMM:LAN:PORT 6000\n", "-ERR -200, \"Execution error\""},
        {":INF:DEV:OPT?\n", "-ERR -200, \"Execution error\""},
        // Without the module link nothing is stored, recalled, reset or tested.
        {":SYST:SET:STOR 1\n", "-ERR -200, \"Execution error\""},
        {":SYST:SET:REC 0\n", "-ERR -200, \"Execution error\""},
        {":SYST:POW:SET 2\n", "-ERR -200, \"Execution error\""},
        {":SYST:POW:SET?\n", "-ERR -200, \"Execution error\""},
        {"*RST\n", "-ERR -200, \"Execution error\""},
        {"*TST\n", "-ERR -200, \"Execution error\""},
        {":SYST:MOD:TEST? 1\n", "-ERR -200, \"Execution error\""},
    };
    for (const auto& c : cases) EXPECT_EQ(client.ask(c.message), c.reply) << c.message;
}

// The header a table pattern is sent as: its optional nodes left out.
std::string headerOf(const char* pattern)
{
    std::string header;
    int depth = 0;
    for (const char* p = pattern; *p; ++p) {
        if (*p == '[')
            ++depth;
        else if (*p == ']')
            --depth;
        else if (depth == 0)
            header += *p;
    }
    return header;
}

// Every handler of the host checks its parameters before it reaches the manager or the device:
// with more parameters than any handler takes, each answers a command or parameter error
// (-108, or the error of its own first parameter), never the failure of an action it started
// (-200) and never "+OK". The surplus alone is -108.
TEST_F(LocalHandlers, EveryHandlerRefusesSurplusParametersBeforeItActs)
{
    // The parser's own commands (isParserOwnCommand): those that change a register refuse a
    // surplus themselves.
    int checked = 0;
    for (const scpi_command_t* entry = scpi_commands; entry->pattern != nullptr; ++entry) {
        if (entry->callback == KavriX_cmdBypass || entry->callback == nullptr || isParserOwnCommand(*entry)) continue;
        const std::string header = headerOf(entry->pattern);
        SCOPED_TRACE(header);
        const std::string reply = client.ask(header + " 1,1,1,1,1,1,1\n");
        // Command errors (-1xx) and parameter errors (-22x).
        EXPECT_TRUE(reply.rfind("-ERR -1", 0) == 0 || reply.rfind("-ERR -22", 0) == 0) << reply;
        ++checked;
    }
    EXPECT_GT(checked, 40);
    for (const char* message : {":INST 1,1\n", ":INST? 1\n", ":OUTP ON,1\n", ":OUTP? 1\n", ":SYST:SET:STOR 1,1\n",
                                ":SYST:COMM:LAN:IPAD 10.0.0.5,1\n", ":SYST:COMM:LAN:DNS 1,10.0.0.5,1\n", "*RST 1\n",
                                "*TST? 1\n", ":SYST:MOD:TEST? 1,1\n", ":INF:DEV:ARCH? 1\n"})
        EXPECT_EQ(client.ask(message), "-ERR -108, \"Parameter not allowed\"") << message;
}

}  // namespace
