// The second line's model on the simulated second-line board (expanders 20, 21, 24, charger
// 09, battery 0b): the board bring-up's transfers in order and its failure rows, the RF output
// line of channel 1, and the charger thread: the raw charge and the sign of the current
// reported, a silent battery logged once per six passes and no longer reported, and a stop
// that does not wait out a pause.
//
// The charger thread's body runs on the test's thread with zero pauses unless a test starts
// the thread; the pause observer sets up the next pass and clears the run flag after the last.
#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/KavriQtw4000Device.h"
#include "instrument_sdk/SimSpiBus.h"

#include "sim_board/board_state.h"
#include "support/power_button_presses.h"
#include "support/settings_bench.h"
#include "support/sim_board_test.h"
#include "support/syslog_capture.h"

#include <syslog.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace OrvakElec::Kavri;
using kavri::sim_board::BoardProfile;
using kavri::sim_board::Fault;
using kavri::sim_board::FaultKind;
using sdk_test::SyslogLine;
using Events = std::vector<std::string>;
using Pause = BoardMonitor::Pause;

// The start-up is not part of these tests.
class SecondLineUnderTest final : public KavriQtw4000Device {
public:
    using KavriQtw4000Device::m_chargerThread;
    using KavriQtw4000Device::m_runChargerThread;
};

class SecondLineBoard : public sdk_test::SimBoardTest {
protected:
    SecondLineBoard() : SimBoardTest(BoardProfile::SecondLine) {}

    void SetUp() override
    {
        SimBoardTest::SetUp();
        m_store.getSettings()->numDevices = 1;
        m_device.pPersistentData = &m_store;
        m_device.SetSPIhandler(m_bench.handler.get());
        uint32_t channel = 1;
        m_device.SetSelectChannel(channel);
    }
    static Events i2c() { return events("i2c"); }
    static Events pins() { return events("pin"); }

    sdk_test::Bench m_bench;
    CPersistentData m_store{m_bench.handler.get(), g_qtw4000ModelsTable};
    SecondLineUnderTest m_device;
};

TEST_F(SecondLineBoard, IsASecondLineModelOfItsTable)
{
    EXPECT_EQ(m_device.device_type_product, Qtw4000Device);
    EXPECT_EQ(m_device.m_modelsTable, g_qtw4000ModelsTable);
    EXPECT_EQ(m_device.detectDevicePin(), 1);
    uint8_t hardware = 0;
    EXPECT_EQ(m_device.GetHardware(&hardware), 0);
    EXPECT_EQ(hardware, 'D');
    void* table = nullptr;
    size_t size = 0;
    EXPECT_EQ(m_device.GetOptionsTable(table, &size), 0);
    EXPECT_EQ(table, static_cast<void*>(optQtw4000_Tbl));
    EXPECT_EQ(size, 128u);
}

TEST_F(SecondLineBoard, BringUpSetsUpExpandersChargerAndBatteryInOrder)
{
    hwsim({"reg", "20", "14", "0x3f"});
    hwsim({"reg", "20", "15", "0x7b"});
    hwsim({"reg", "09", "12", "0xe10e"});
    m_device.m_batteryIsAlive = false;
    EXPECT_TRUE(m_device.InitHW());
    EXPECT_TRUE(m_device.m_batteryIsAlive);
    // the reset pulse, and the SPI enable once expander 2 is up
    EXPECT_EQ(pins(), (Events{"26L", "26H", "27L"}));
    const auto spiEnable = kavri::sim_board::loadPin(27);
    ASSERT_TRUE(spiEnable);
    EXPECT_EQ(spiEnable->mode, kavri::sim_board::PinMode::Output);
    const Events expected = {
        // expander 0: port A's RF output and screen lines outputs, read back unchanged (the
        // inputs read their outside levels, 0); the keypad reset set, the LEDs off
        "20 0a w 04", "20 0b w 04", "20 00 w 9f", "20 01 w 00", "20 12 r 20", "20 12 w 20", "20 13 r 7b", "20 13 w 07",
        // expander 1: an interrupt while the button line is not 0; USB reset set
        "21 0a w 04", "21 0b w 04", "21 00 w 00", "21 01 w ff", "21 07 r 00", "21 07 w 00", "21 09 r 00", "21 09 w 40",
        "21 05 r 00", "21 05 w 40", "21 12 r 00", "21 12 w 04", "21 13 r 00", "21 13 w 00",
        // expander 2: latches before directions, the module enable an output at 0
        "24 0a w 04", "24 0b w 04", "24 14 w 00", "24 15 w 00", "24 00 w 7f", "24 01 w ff",
        // the charger: low-power and watchdog bits cleared in the word read, then the fixed words
        "09 12 r e10e", "09 12 w 010e", "09 3f w 7f00", "09 31 w 0237", "09 14 w 0800", "09 3e w 3f00",
        // the battery's mode
        "0b 03 w 6081"};
    EXPECT_EQ(i2c(), expected);
    EXPECT_TRUE(logged().empty());
}

TEST_F(SecondLineBoard, EveryPressThroughTheExpanderCallsTheHandlerOnceAndItReturnsOnRelease)
{
    // The launcher's powered levels: 5 V good high, the button released.
    hwsim({"input", "21", "b", "0x20"});
    ASSERT_TRUE(m_device.InitHW());
    // The button's own line interrupts while it is not 0.
    sdk_test::expectEveryPressHandled(m_device, {"0x60", "0x20"}, 3);
}

TEST_F(SecondLineBoard, BringUpFailureRows)
{
    struct Row {
        const char* name;
        std::vector<Fault> faults;
        bool result;
        bool batteryAlive;
        std::vector<std::string> untouched;  // address prefixes with no transfer
        bool spiEnabled;                     // pin 27 driven low
        std::vector<SyslogLine> logged;
    };
    const std::vector<Row> rows = {
        {"expander 0 refusing a write",
         {{FaultKind::RefuseWrite, 0x20, 0x01}},
         false,
         false,
         {"21 ", "24 ", "09 ", "0b "},
         false,
         {{LOG_ERR, "InitHW: GPIO expander 0x20 initialization failed"}}},
        {"expander 1 failing",
         {{FaultKind::Refuse, 0x21, -1}},
         false,
         false,
         {"24 ", "09 ", "0b "},
         false,
         {{LOG_ERR, "InitHW: GPIO expander 0x21 initialization failed"}}},
        {"expander 2 failing",
         {{FaultKind::RefuseWrite, 0x24, 0x00}},
         false,
         false,
         {"09 ", "0b "},
         false,
         {{LOG_ERR, "InitHW: GPIO expander 0x24 initialization failed"}}},
        {"charger failing",
         {{FaultKind::RefuseWrite, 0x09, 0x3e}},
         false,
         false,
         {"0b "},
         true,
         {{LOG_ERR, "InitHW: battery controller setup failed"}}},
        {"battery silent",
         {{FaultKind::Refuse, 0x0B, -1}},
         true,
         false,
         {},
         true,
         {{LOG_INFO, "InitHW battery doesn't reply"}}},
        // no wait and no SPI enable without expander 2
        {"expander 2 absent", {{FaultKind::Absent, 0x24, -1}}, true, true, {"24 "}, false, {}},
        {"nothing answers",
         {{FaultKind::Absent, 0x20, -1},
          {FaultKind::Absent, 0x21, -1},
          {FaultKind::Absent, 0x24, -1},
          {FaultKind::Absent, 0x09, -1},
          {FaultKind::Absent, 0x0B, -1}},
         true,
         false,
         {"20 ", "21 ", "24 ", "09 ", "0b "},
         false,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        faults(row.faults);
        clearTrace();
        sdk_test::clearSyslog();
        m_device.m_batteryIsAlive = true;
        EXPECT_EQ(m_device.InitHW(), row.result);
        EXPECT_EQ(m_device.m_batteryIsAlive, row.batteryAlive);
        const Events transfers = i2c();
        for (const std::string& prefix : row.untouched) EXPECT_FALSE(anyStartsWith(transfers, prefix)) << prefix;
        EXPECT_EQ(anyStartsWith(pins(), "27L"), row.spiEnabled);
        EXPECT_EQ(logged(), row.logged);
    }
}

TEST_F(SecondLineBoard, RfOutputSwitchesOnlyChannelOnesLine)
{
    // port A all outputs, with lines the switch must keep
    hwsim({"reg", "20", "00", "0x00"});
    hwsim({"reg", "20", "14", "0x8b"});
    EXPECT_EQ(m_device.SetRFOutput(IKavriDeviceManager::On), 0);
    EXPECT_EQ(reg("20", "14"), "ab");
    EXPECT_EQ(m_device.SetRFOutput(IKavriDeviceManager::On), 0);
    EXPECT_EQ(reg("20", "14"), "ab");
    EXPECT_EQ(m_device.SetRFOutput(IKavriDeviceManager::Off), 0);
    EXPECT_EQ(reg("20", "14"), "8b");
    EXPECT_EQ(i2c(), (Events{"20 12 r 8b", "20 12 w ab", "20 12 r ab", "20 12 w ab", "20 12 r ab", "20 12 w 8b"}));
    EXPECT_TRUE(logged().empty());
}

TEST_F(SecondLineBoard, AChannelSwitchSwitchesThatChannelsLineAndKeepsTheSelection)
{
    using IKavri = IKavriDeviceManager;
    hwsim({"reg", "20", "00", "0x00"});
    hwsim({"reg", "20", "14", "0x8b"});
    m_store.getSettings()->numDevices = 2;
    uint32_t channel = 2;
    m_device.SetSelectChannel(channel);
    EXPECT_EQ(m_device.SetChannelSwitch(1, IKavri::ChannelSwitch::RFOutput, IKavri::On), 0);
    EXPECT_EQ(reg("20", "14"), "ab");
    // The line has no modulation source switches.
    EXPECT_EQ(m_device.SetChannelSwitch(1, IKavri::ChannelSwitch::AMModulationSource, IKavri::On), 0);
    EXPECT_EQ(m_device.SetChannelSwitch(1, IKavri::ChannelSwitch::RFOutput, IKavri::Off), 0);
    EXPECT_EQ(reg("20", "14"), "8b");
    EXPECT_EQ(i2c(), (Events{"20 12 r 8b", "20 12 w ab", "20 12 r ab", "20 12 w 8b"}));
    uint32_t selected = 0;
    m_device.GetSelectChannel(selected);
    EXPECT_EQ(selected, 2u);
    EXPECT_TRUE(logged().empty());
}

TEST_F(SecondLineBoard, RfOutputRefusals)
{
    hwsim({"reg", "20", "00", "0x00"});
    struct Row {
        const char* name;
        uint32_t channel;
        int installed;  // -1: no settings
        std::vector<Fault> faults;
        Events transfers;
        std::vector<SyslogLine> logged;
    };
    const std::vector<Row> rows = {
        {"channel 2 of two", 2, 2, {}, {}, {}},
        {"channel 2 of one", 2, 1, {}, {}, {}},
        {"channel 1 of none", 1, 0, {}, {}, {}},
        {"no settings", 1, -1, {}, {}, {}},
        {"expander absent", 1, 1, {{FaultKind::Absent, 0x20, -1}}, {}, {}},
        // never written after a failed read
        {"read refused",
         1,
         1,
         {{FaultKind::RefuseRead, 0x20, 0x12}},
         {"20 12 r refused"},
         {{LOG_ERR, "SetRFOutput: failed to set RF output for channel 1"}}},
        {"write refused",
         1,
         1,
         {{FaultKind::RefuseWrite, 0x20, 0x12}},
         {"20 12 r 00", "20 12 w refused"},
         {{LOG_ERR, "SetRFOutput: failed to set RF output for channel 1"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        faults(row.faults);
        clearTrace();
        sdk_test::clearSyslog();
        m_device.pPersistentData = row.installed < 0 ? nullptr : &m_store;
        m_store.getSettings()->numDevices = static_cast<uint8_t>(row.installed < 0 ? 1 : row.installed);
        uint32_t channel = row.channel;
        m_device.SetSelectChannel(channel);
        EXPECT_EQ(m_device.SetRFOutput(IKavriDeviceManager::On), -1);
        EXPECT_EQ(i2c(), row.transfers);
        EXPECT_EQ(logged(), row.logged);
    }
}

TEST_F(SecondLineBoard, ChargerThreadReportsRawChargeAndCurrentSign)
{
    struct Pass {
        const char* current;
        const char* charge;
        std::pair<int, int> reported;
    };
    const std::vector<Pass> passes = {
        {"250", "37", {37, 1}},   {"-1", "37", {37, -1}}, {"0", "100", {100, 0}},
        {"-32768", "0", {0, -1}}, {"32767", "5", {5, 1}},
    };
    size_t next = 0;
    auto load = [&] {
        hwsim({"reg", "0b", "0a", passes[next].current});
        hwsim({"reg", "0b", "0d", passes[next].charge});
    };
    std::vector<std::pair<int, int>> reports;
    BoardMonitor monitor;
    monitor.pass = monitor.busRetry = std::chrono::milliseconds(0);
    monitor.batteryStatus = [&](int percent, int state) { reports.emplace_back(percent, state); };
    std::vector<Pause> pauses;
    monitor.paused = [&](Pause kind) {
        pauses.push_back(kind);
        if (++next == passes.size())
            m_device.m_runChargerThread = false;
        else
            load();
    };
    load();
    clearTrace();
    m_device.m_runChargerThread = true;
    m_device.ChargeMonitor(monitor);

    ASSERT_EQ(reports.size(), passes.size());
    for (size_t i = 0; i < passes.size(); ++i) EXPECT_EQ(reports[i], passes[i].reported) << i;
    EXPECT_EQ(pauses, std::vector<Pause>(passes.size(), Pause::Pass));
    // each pass: the charger's current limit, then charge and current; no voltage, no
    // expander (the module's power is never switched)
    const Events transfers = i2c();
    ASSERT_GE(transfers.size(), 3u);
    EXPECT_EQ(transfers[0], "09 3f w 7f00");
    EXPECT_EQ(transfers[1], "0b 0d r 0025");
    EXPECT_EQ(transfers[2], "0b 0a r 00fa");
    EXPECT_EQ(transfers.size(), 3 * passes.size());
    EXPECT_FALSE(anyStartsWith(transfers, "20 "));
    EXPECT_FALSE(anyStartsWith(transfers, "0b 09 "));
    const std::vector<SyslogLine> lines = logged();
    ASSERT_EQ(lines.size(), passes.size());
    EXPECT_EQ(lines[0], (SyslogLine{LOG_INFO, "Battery: 37% status: 1"}));
    EXPECT_EQ(lines[1], (SyslogLine{LOG_INFO, "Battery: 37% status: -1"}));
}

TEST_F(SecondLineBoard, SilentBatteryIsLoggedOncePerSixPassesAndNoLongerReported)
{
    hwsim({"reg", "0b", "0d", "100"});
    std::vector<std::pair<int, int>> reports;
    BoardMonitor monitor;
    monitor.pass = monitor.busRetry = std::chrono::milliseconds(0);
    monitor.batteryStatus = [&](int percent, int state) { reports.emplace_back(percent, state); };
    std::vector<Pause> pauses;
    size_t passPauses = 0;
    monitor.paused = [&](Pause kind) {
        pauses.push_back(kind);
        if (kind != Pause::Pass) return;
        // one good pass, then the battery falls silent for three long pauses
        if (++passPauses == 1) faults({{FaultKind::Refuse, 0x0B, -1}});
        if (passPauses == 4) m_device.m_runChargerThread = false;
    };
    m_device.m_runChargerThread = true;
    m_device.ChargeMonitor(monitor);

    EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{100, 0}})) << "the last good pass's values stay";
    std::vector<Pause> expected = {Pause::Pass};
    for (int round = 0; round < 3; ++round) {
        expected.insert(expected.end(), 5, Pause::BusRetry);
        expected.push_back(Pause::Pass);
    }
    EXPECT_EQ(pauses, expected);
    const std::vector<SyslogLine> failed(3, SyslogLine{LOG_INFO, "ChargeMonitor: Battery access failed"});
    std::vector<SyslogLine> lines = logged();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), (SyslogLine{LOG_INFO, "Battery: 100% status: 0"}));
    lines.erase(lines.begin());
    EXPECT_EQ(lines, failed);
}

TEST_F(SecondLineBoard, DestroyingTheDeviceStopsTheChargerThreadDuringItsPause)
{
    std::atomic<int> reports{0};
    BoardMonitor monitor;
    // a stop that waited out the pause would hang the test
    monitor.pass = monitor.busRetry = std::chrono::hours(24);
    monitor.batteryStatus = [&](int, int) { ++reports; };
    {
        SecondLineUnderTest device;
        device.SetSPIhandler(m_bench.handler.get());
        device.m_runChargerThread = true;
        device.m_chargerThread = std::thread([&device, monitor] { device.ChargeMonitor(monitor); });
        while (reports < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(reports, 1);
}

}  // namespace
