// The portable model's queries and trigger settings: the option table handed out (also to
// callers that pass bad arguments) and sent by the maintenance server, the option text into
// buffers of several sizes, the hardware version, the trigger source and the per-channel
// trigger impedance.
#include "BITManager.h"
#include "CUdpServer.h"
#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/KavriPortableDevice.h"
#include "instrument_sdk/OptionTables.h"
#include "instrument_sdk/Scpi_Kavrix.h"

#include "maint/packet.h"
#include "support/settings_bench.h"
#include "support/syslog_capture.h"
#include "testsupport/net_lease.h"
#include "testsupport/udp_client.h"

#include <arpa/inet.h>
#include <syslog.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace OrvakElec::Kavri;
using Bytes = std::vector<uint8_t>;

// The model's start-up is not part of these tests (portable_startup_test; its board:
// portable_hardware_test).
class PortableUnderTest final : public KavriPortableDevice {};

// A handler that keeps the trigger sources it was given.
class TriggerRecorder final : public IDeviceConnectionHandler {
public:
    // Built on its own simulated SPI bus, so no real port is opened.
    TriggerRecorder() : IDeviceConnectionHandler(simSpiPortsOn(std::make_shared<SimSpiBus>())) {}
    int setTrgSrc(uint8_t source) override
    {
        sources.push_back(source);
        return -1;  // ignored by the device
    }
    // Multiplexer switching does nothing here, so only the trigger calls leave a trace.
    void enableMUX() override {}
    void disableMUX() override {}
    std::vector<int> sources;
};

class PortableModel : public ::testing::Test {
protected:
    // optPortable_Tbl is global and GetOption writes field values into it, so SetUp copies it and
    // TearDown copies it back.
    void SetUp() override
    {
        std::memcpy(m_savedTable.data(), optPortable_Tbl, sizeof optPortable_Tbl);
        m_device.pPersistentData = &m_store;
        m_device.SetSPIhandler(&m_handler);
    }
    void TearDown() override { std::memcpy(optPortable_Tbl, m_savedTable.data(), sizeof optPortable_Tbl); }
    void select(uint32_t channel) { m_device.SetSelectChannel(channel); }

    sdk_test::Bench m_bench;
    // The settings store draws on the bench's handler and the portable models table. Tests change
    // its settings directly through getSettings.
    CPersistentData m_store{m_bench.handler.get(), g_portableModelsTable};
    TriggerRecorder m_handler;
    PortableUnderTest m_device;
    std::array<optEntry_t, kOptionEntries> m_savedTable{};
};

TEST_F(PortableModel, IsAPortableModelOfThePortableTable)
{
    EXPECT_EQ(m_device.device_type_product, PortableDevice);
    EXPECT_EQ(m_device.m_modelsTable, g_portableModelsTable);
}

TEST_F(PortableModel, OptionTableIsHandedOutEvenToBadArguments)
{
    int marker = 0;
    const struct {
        const char* what;
        bool withTable;
        void* tableBefore;
        bool withSize;
        int result;
    } cases[] = {
        {"good arguments", true, nullptr, true, ERR_OK},
        {"a table pointer that is not null", true, &marker, true, ERR_WRONG_PARAMETERS},
        {"no size", true, nullptr, false, ERR_WRONG_PARAMETERS},
        {"no table", false, nullptr, true, ERR_WRONG_PARAMETERS},
        {"neither", false, nullptr, false, ERR_WRONG_PARAMETERS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A table pointer that is not null on entry makes the call fail, yet it is still
        // overwritten with the table.
        void* table = c.tableBefore;
        // Size starts at 7, so an untouched size is visible.
        size_t size = 7;
        EXPECT_EQ(m_device.GetOptionsTable(c.withTable ? &table : nullptr, c.withSize ? &size : nullptr), c.result);
        EXPECT_EQ(table, c.withTable ? static_cast<void*>(optPortable_Tbl) : c.tableBefore);
        // Each pointer that is given receives its value (the table, 128 bytes), even when the call
        // returns ERR_WRONG_PARAMETERS.
        EXPECT_EQ(size, c.withSize ? 128u : 7u);
    }
    // Through the device interface, as the option-table query and "MXCT" ask.
    IKavriDeviceManager& device = m_device;
    void* table = nullptr;
    size_t size = 0;
    EXPECT_EQ(device.GetOptionsTable(table, &size), ERR_OK);
    EXPECT_EQ(table, static_cast<void*>(optPortable_Tbl));
    EXPECT_EQ(size, 128u);
}

TEST_F(PortableModel, OptionTextFitsTheBufferOrIsCutWithoutTerminator)
{
    const struct {
        const char* what;
        uint16_t word;
        size_t length;
        bool zeroed;          // the caller's buffer is zeroed first (0xAA otherwise)
        std::string written;  // what lands at the start of the buffer; the rest stays
    } cases[] = {
        {"256 bytes", 0x081E, 256, true, std::string("20G,MOD,BAT\0", 12)},
        {"4 bytes", 0x081E, 4, false, "20G,"},
        {"the exact size", 0x081E, 12, false, std::string("20G,MOD,BAT\0", 12)},
        {"one byte short", 0x081E, 11, false, "20G,MOD,BAT"},
        {"no frequency, no options", 0x0000, 256, false, std::string(1, '\0')},
        {"longest text, synchronisation buffer", 0x0FFF, 32, false,
         std::string("40G,MOD,PLS,LP,EMU,PAT,UFS,BAT\0", 31)},
        {"length 0", 0x081E, 0, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // GetOption renders the text from this settings word.
        m_store.getSettings()->options = c.word;
        Bytes buffer(300, 0xAA);
        // In the zeroed case the first `length` bytes start at zero. Otherwise they start at 0xAA,
        // which shows exactly which bytes GetOption wrote.
        if (c.zeroed) std::fill(buffer.begin(), buffer.begin() + c.length, 0);
        Bytes expected = buffer;
        std::copy(c.written.begin(), c.written.end(), expected.begin());
        // Word 0x081E renders as "20G,MOD,BAT": 11 characters plus a terminator, 12 bytes. A
        // 12-byte buffer takes it whole, 11 bytes cut off the terminator, 4 bytes keep "20G,", and
        // length 0 writes nothing.
        ASSERT_EQ(m_device.GetOption(buffer.data(), c.length), 0);
        EXPECT_EQ(buffer, expected);
    }
    // The rendering left the last word's values in the table.
    EXPECT_EQ(optPortable_Tbl[0].defaults, 14);
    EXPECT_EQ(optPortable_Tbl[8].defaults, 1);
}

TEST_F(PortableModel, MaintenanceServerSendsTheValuesOfTheLastRendering)
{
    const auto subnet = kavri::testsupport::SubnetLease::acquire();
    const auto port = kavri::testsupport::PortLease::acquire(kavri::testsupport::PortLease::Protocol::Udp);
    // The leased subnet and UDP port give the server and the client addresses of their own.
    ASSERT_TRUE(subnet && port);
    in_addr host{};
    ASSERT_EQ(inet_aton(subnet->address(0, 1).c_str(), &host), 1);
    // The server listens on host 1 of the leased subnet; the client sends from host 9.
    CUdpServer server(nullptr, port->port(), &m_handler, &m_device, host.s_addr, true);
    kavri::testsupport::UdpClient tool(subnet->address(0, 9));
    ASSERT_TRUE(tool.valid()) << tool.errorText();
    kavri::maint::Datagram request;
    std::memcpy(request.packet.opcode, "MXCT", 4);
    std::memset(request.packet.mac, 0xFF, sizeof request.packet.mac);
    // The request is only a frame header: opcode MXCT and an all-0xFF MAC.
    request.length = kavri::maint::FRMHEADERLEN;

    for (uint16_t word : {uint16_t{0x0818}, uint16_t{0x0000}, uint16_t{0x0FFF}}) {
        SCOPED_TRACE(word);
        m_store.getSettings()->options = word;
        uint8_t text[32];
        // Rendering before each request refreshes the table's field values for this word, and the
        // reply must carry those values.
        ASSERT_EQ(m_device.GetOption(text, sizeof text), 0);
        ASSERT_TRUE(tool.sendTo(subnet->address(0, 1), port->port(), kavri::testsupport::wireBytes(request)));
        const auto reply = tool.receive();
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->bytes.size(), kavri::maint::FRMHEADERLEN + 128);
        Bytes defaults;
        for (size_t entry = 0; entry < kOptionEntries; ++entry)
            defaults.push_back(reply->bytes[kavri::maint::FRMHEADERLEN + entry * sizeof(optEntry_t) + 3]);
        Bytes expected(16, 0);
        for (size_t entry = 0; entry < kOptionEntries; ++entry)
            expected[entry] = uint8_t(kavri::maint::optionFieldValue(optPortable_Tbl[entry], word));
        EXPECT_EQ(defaults, expected);
        // The whole payload equals the current global table, as copyOptionTable lays it out.
        EXPECT_EQ(Bytes(reply->bytes.begin() + kavri::maint::FRMHEADERLEN, reply->bytes.end()),
                  copyOptionTable(optPortable_Tbl, sizeof optPortable_Tbl));
    }
}

TEST_F(PortableModel, OptionTextNeedsSettingsAndABuffer)
{
    uint8_t buffer[8];
    std::memset(buffer, 0xAA, sizeof buffer);
    EXPECT_EQ(m_device.GetOption(nullptr, 32), ERR_FAILED);
    m_device.pPersistentData = nullptr;
    // A null buffer, or no settings store, gives ERR_FAILED and leaves the buffer's 0xAA bytes
    // untouched.
    EXPECT_EQ(m_device.GetOption(buffer, sizeof buffer), ERR_FAILED);
    EXPECT_EQ(Bytes(buffer, buffer + sizeof buffer), Bytes(8, 0xAA));
}

TEST_F(PortableModel, HardwareVersionIsTheFactoryOne)
{
    m_store.getSettings()->hardwareVersion = 'Z';
    uint8_t hardware = 0;
    EXPECT_EQ(m_device.GetHardware(&hardware), 0);
    // The stored hardware version 'Z' is not used; the portable model always reports 'D'.
    EXPECT_EQ(hardware, 'D');
    EXPECT_EQ(m_device.GetHardware(nullptr), ERR_FAILED);
}

TEST_F(PortableModel, TriggerSourceGoesToTheHandler)
{
    for (auto source : {IKavriDeviceManager::Timer, IKavriDeviceManager::External, IKavriDeviceManager::SPI})
        EXPECT_EQ(m_device.SetTriggerSource(source), 0);
    // Timer, External and SPI reach the handler as 2, 0 and 3. SetTriggerSource returns 0 although
    // the handler returned -1.
    EXPECT_EQ(m_handler.sources, (std::vector<int>{2, 0, 3}));
}

TEST_F(PortableModel, TriggerImpedanceIsKeptPerChannel)
{
    using OnOff = IKavriDeviceManager::OnOff;
    select(1);
    EXPECT_EQ(m_device.SetTriggerInpImp(IKavriDeviceManager::On), 0);
    select(16);
    EXPECT_EQ(m_device.SetTriggerInpImp(IKavriDeviceManager::On), 0);
    const int before[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const struct {
        uint32_t channel;
        OnOff reads;
    } cases[] = {{1, IKavriDeviceManager::On},
                 {2, IKavriDeviceManager::Off},
                 {16, IKavriDeviceManager::On},
                 {0, IKavriDeviceManager::Off},
                 {17, IKavriDeviceManager::Off}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        select(c.channel);
        // Each read starts from the opposite value, so a result that was never written cannot
        // pass.
        OnOff state = c.reads == IKavriDeviceManager::On ? IKavriDeviceManager::Off : IKavriDeviceManager::On;
        EXPECT_EQ(m_device.GetTriggerInpImp(state), 0);
        EXPECT_EQ(state, c.reads);
    }
    // Outside 1..16 nothing is stored anywhere.
    for (uint32_t channel : {0u, 17u}) {
        select(channel);
        EXPECT_EQ(m_device.SetTriggerInpImp(IKavriDeviceManager::On), 0);
    }
    // The handler's trgImp array holds channels 1..16 at indexes 0..15. Only the first and last
    // entries are on.
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(m_handler.trgImp)));
    // Switching one channel off leaves the other.
    select(1);
    EXPECT_EQ(m_device.SetTriggerInpImp(IKavriDeviceManager::Off), 0);
    select(16);
    OnOff state = IKavriDeviceManager::Off;
    EXPECT_EQ(m_device.GetTriggerInpImp(state), 0);
    EXPECT_EQ(state, IKavriDeviceManager::On);
}

TEST_F(PortableModel, WithoutAHandlerTriggerSettingsDoNothing)
{
    m_device.SetSPIhandler(nullptr);
    IKavriDeviceManager::OnOff state = IKavriDeviceManager::On;
    // With no handler, every trigger call gives ERR_FAILED, the state passed in stays On, and no
    // source is recorded.
    EXPECT_EQ(m_device.SetTriggerSource(IKavriDeviceManager::Bus), ERR_FAILED);
    EXPECT_EQ(m_device.SetTriggerInpImp(IKavriDeviceManager::On), ERR_FAILED);
    EXPECT_EQ(m_device.GetTriggerInpImp(state), ERR_FAILED);
    EXPECT_EQ(state, IKavriDeviceManager::On);
    EXPECT_TRUE(m_handler.sources.empty());
    m_device.RunKbdServer();  // nothing to start on the portable instrument
}

// The built-in tests go to the device's manager without functions; without one nothing is
// registered.
TEST_F(PortableModel, BuiltInTestsNeedTheManagerAndKeepTheirOrder)
{
    sdk_test::clearSyslog();
    EXPECT_EQ(m_device.bit_register(), -1);
    // Without a manager, registration fails with -1 and one LOG_ERR line carrying this exact text.
    EXPECT_EQ(sdk_test::syslogLines(), (std::vector<sdk_test::SyslogLine>{{LOG_ERR, "Failed regitering bit tests"}}));

    BITManager manager(0);
    m_device.m_bitManager = &manager;
    EXPECT_EQ(m_device.bit_register(), 0);
    std::vector<std::string> registered;
    for (eBitType type : {PBIT, CBIT, IBIT}) {
        for (int i = 0; i < manager.getTestsNumber(type); ++i) {
            bitReport_t report;
            ASSERT_TRUE(manager.getTestResult(type, i, report));
            registered.push_back(std::string(BITManager::getBitTypeName(type)) + " " + report.testName);
        }
    }
    // Tests are registered in this order within each type: two PBIT and three CBIT, and no IBIT.
    EXPECT_EQ(registered, (std::vector<std::string>{"PBIT EEPROM test", "PBIT MODULES test", "CBIT FAN test",
                                                    "CBIT TEMP test", "CBIT MODULES test"}));
    // Clears the pointer before the local manager goes out of scope, so the device does not keep
    // it.
    m_device.m_bitManager = nullptr;
}

}  // namespace
