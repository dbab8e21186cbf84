// The bench model on the simulated bench board (expanders 20, 21, 24): the board bring-up's
// pins and transfers in order and its failure rows, the trigger coupling loop and the routing
// calls (each under the device mutex, so a fan update cannot fall between a channel's
// selection and its routing), the family's queries, and the power button's interrupt and
// release wait on expander 1.
#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/KavriBenchtopDevice.h"
#include "instrument_sdk/SimSpiBus.h"

#include "sim_board/board_state.h"
#include "support/power_button_presses.h"
#include "support/settings_bench.h"
#include "support/sim_board_test.h"
#include "support/syslog_capture.h"
#include "testsupport/scoped_env.h"
#include "wiringpi/sim_gpio.h"

#include <syslog.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace OrvakElec::Kavri;
using kavri::sim_board::BoardProfile;
using kavri::testsupport::ScopedEnv;
using sdk_test::SyslogLine;
using Events = std::vector<std::string>;

// The start-up is not part of these tests.
class BenchUnderTest final : public KavriBenchtopDevice {};

// A handler that records each routing call with the channel selected at the time, and whether
// another thread could take the device mutex meanwhile.
class RoutingRecorder final : public IDeviceConnectionHandler {
public:
    RoutingRecorder() : IDeviceConnectionHandler(simSpiPortsOn(std::make_shared<SimSpiBus>())) {}
    int setTrgSrc(uint8_t source) override { return record("trg " + std::to_string(source)); }
    int SetRFOutput(int state) override { return record("rf " + std::to_string(state)); }
    int setModSrc(uint32_t modulation, uint32_t state) override
    {
        return record("mod " + std::to_string(modulation) + " " + std::to_string(state));
    }
    int setTrgImp(uint32_t& value) override
    {
        stored = value;
        return record("imp " + std::to_string(value));
    }
    int getTrgImp(uint32_t& value) override
    {
        value = stored;
        return record("get imp");
    }
    // With `traceSelections`, a selection is recorded as a call too.
    int SetCommChannel(uint32_t& channel) override
    {
        const int result = IDeviceConnectionHandler::SetCommChannel(channel);
        if (traceSelections) record("select");
        return result;
    }
    void enableMUX() override {}
    void disableMUX() override {}

    std::vector<std::string> calls;
    bool traceSelections = false;
    int answer = 0;
    // Per channel; overrides `answer`.
    std::vector<std::pair<uint32_t, int>> answers;
    bool mutexFree = false;  // some call found the mutex free
    uint32_t stored = 0;

private:
    int record(const std::string& call)
    {
        uint32_t channel = 0;
        GetCommChannel(channel);
        calls.push_back("ch" + std::to_string(channel) + " " + call);
        std::thread probe([this] {
            if (mtx.try_lock()) {
                mutexFree = true;
                mtx.unlock();
            }
        });
        probe.join();
        for (const auto& [ch, result] : answers)
            if (ch == channel) return result;
        return answer;
    }
};

class BenchModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_device.SetSPIhandler(&m_handler);
        m_device.pPersistentData = &m_store;
        select(3);
    }
    void select(uint32_t channel) { m_device.SetSelectChannel(channel); }
    uint32_t selected()
    {
        uint32_t channel = 0;
        m_device.GetSelectChannel(channel);
        return channel;
    }

    sdk_test::Bench m_bench;
    CPersistentData m_store{m_bench.handler.get(), g_benchtopModelsTable};
    RoutingRecorder m_handler;
    BenchUnderTest m_device;
};

TEST_F(BenchModel, IsABenchModelOfTheBenchTable)
{
    EXPECT_EQ(m_device.device_type_product, BenchtopDevice);
    EXPECT_EQ(m_device.m_modelsTable, g_benchtopModelsTable);
    EXPECT_EQ(m_device.detectDevicePin(), 1);
    EXPECT_FALSE(m_device.Connected());
    EXPECT_FALSE(m_device.batteryOn);
}

TEST_F(BenchModel, TriggerCouplingVisitsTheChannelsInOrderAndRestoresTheSelection)
{
    struct Row {
        const char* name;
        int modules;
        uint8_t coupling;
        std::vector<std::pair<uint32_t, int>> answers;
        int result;
        std::vector<std::string> calls;
    };
    const std::vector<Row> rows = {
        {"two modules, no coupling", 2, 0, {}, 0, {"ch1 trg 0", "ch2 trg 0"}},
        {"none installed", 0, 2, {}, 0, {}},
        {"below one", -1, 2, {}, 0, {}},
        {"index refused everywhere",
         4,
         5,
         {{1, -1}, {2, -1}, {3, -1}, {4, -1}},
         -1,
         {"ch1 trg 5", "ch2 trg 5", "ch3 trg 5", "ch4 trg 5"}},
        // one channel failing does not stop the others; the last failure is the answer
        {"failures in the middle", 4, 1, {{2, -2}, {3, -1}}, -1, {"ch1 trg 1", "ch2 trg 1", "ch3 trg 1", "ch4 trg 1"}},
        {"first failure only", 2, 3, {{1, -2}}, -2, {"ch1 trg 3", "ch2 trg 3"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_handler.calls.clear();
        m_handler.answers = row.answers;
        select(3);
        EXPECT_EQ(m_device.SetTriggerCouple(row.modules, row.coupling), row.result);
        EXPECT_EQ(m_handler.calls, row.calls);
        EXPECT_EQ(selected(), 3u);
    }
    EXPECT_FALSE(m_handler.mutexFree) << "the loop holds the device mutex";
}

TEST_F(BenchModel, RoutingCallsReachTheSelectedChannelUnderTheDeviceMutex)
{
    using IKavri = IKavriDeviceManager;
    struct Row {
        const char* name;
        std::function<int(KavriBenchtopDevice&)> call;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"trigger source Timer as coupling index 2",
         [](KavriBenchtopDevice& d) { return d.SetTriggerSource(IKavri::Timer); }, "ch3 trg 2"},
        {"trigger source SPI", [](KavriBenchtopDevice& d) { return d.SetTriggerSource(IKavri::SPI); }, "ch3 trg 3"},
        {"impedance on", [](KavriBenchtopDevice& d) { return d.SetTriggerInpImp(IKavri::On); }, "ch3 imp 1"},
        {"impedance off", [](KavriBenchtopDevice& d) { return d.SetTriggerInpImp(IKavri::Off); }, "ch3 imp 0"},
        {"RF output on", [](KavriBenchtopDevice& d) { return d.SetRFOutput(IKavri::On); }, "ch3 rf 1"},
        {"RF output off", [](KavriBenchtopDevice& d) { return d.SetRFOutput(IKavri::Off); }, "ch3 rf 0"},
        {"FM on", [](KavriBenchtopDevice& d) { return d.SetFMModulationSource(IKavri::On); }, "ch3 mod 1 1"},
        {"pulse off", [](KavriBenchtopDevice& d) { return d.SetPulseModulationSource(IKavri::Off); }, "ch3 mod 2 0"},
    };
    for (int answer : {0, -1}) {
        m_handler.answer = answer;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " answering " + std::to_string(answer));
            m_handler.calls.clear();
            EXPECT_EQ(row.call(m_device), answer) << "the handler's answer is the result";
            EXPECT_EQ(m_handler.calls, std::vector<std::string>{row.expected});
        }
    }
    EXPECT_FALSE(m_handler.mutexFree);

    // the stored impedance reads back as On or Off
    m_handler.answer = 0;
    for (uint32_t stored : {0u, 1u, 7u}) {
        m_handler.stored = stored;
        IKavri::OnOff value = stored ? IKavri::Off : IKavri::On;
        EXPECT_EQ(m_device.GetTriggerInpImp(value), 0);
        EXPECT_EQ(value, stored ? IKavri::On : IKavri::Off) << stored;
    }
}

TEST_F(BenchModel, AChannelSwitchSelectsActsAndSelectsBackInOneHoldOfTheDeviceMutex)
{
    using IKavri = IKavriDeviceManager;
    using Switch = IKavri::ChannelSwitch;
    struct Row {
        const char* name;
        uint32_t channel;
        Switch which;
        IKavri::OnOff state;
        std::string action;
    };
    const std::vector<Row> rows = {
        {"RF output on", 2, Switch::RFOutput, IKavri::On, "ch2 rf 1"},
        {"RF output off", 1, Switch::RFOutput, IKavri::Off, "ch1 rf 0"},
        {"AM external", 2, Switch::AMModulationSource, IKavri::On, "ch2 mod 0 1"},
        {"FM internal", 4, Switch::FMModulationSource, IKavri::Off, "ch4 mod 1 0"},
    };
    m_handler.traceSelections = true;
    for (int answer : {0, -1}) {
        m_handler.answer = answer;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " answering " + std::to_string(answer));
            m_handler.calls.clear();
            EXPECT_EQ(m_device.SetChannelSwitch(row.channel, row.which, row.state), answer);
            // Every step found the mutex held (so the fan thread's channel swap, made under it,
            // cannot fall between them), and the action its own channel.
            EXPECT_EQ(m_handler.calls, (std::vector<std::string>{"ch" + std::to_string(row.channel) + " select",
                                                                 row.action, "ch3 select"}));
            EXPECT_EQ(selected(), 3u);
        }
    }
    EXPECT_FALSE(m_handler.mutexFree);

    // The AM source needs settings, as its own call; without a handler nothing switches.
    m_handler.calls.clear();
    m_device.pPersistentData = nullptr;
    EXPECT_EQ(m_device.SetChannelSwitch(2, Switch::AMModulationSource, IKavri::On), -1);
    EXPECT_TRUE(m_handler.calls.empty());
    m_device.SetSPIhandler(nullptr);
    EXPECT_EQ(m_device.SetChannelSwitch(2, Switch::RFOutput, IKavri::On), -1);
}

TEST_F(BenchModel, AmRoutingNeedsSettingsAndAnnouncesItself)
{
    using IKavri = IKavriDeviceManager;
    testing::internal::CaptureStdout();
    EXPECT_EQ(m_device.SetAMModulationSource(IKavri::On), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "KavriBenchtopDevice::SetAMModulation started");
    EXPECT_EQ(m_handler.calls, std::vector<std::string>{"ch3 mod 0 1"});

    m_device.pPersistentData = nullptr;
    m_handler.calls.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(m_device.SetAMModulationSource(IKavri::On), -1);
    EXPECT_EQ(m_device.SetFMModulationSource(IKavri::On), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(m_handler.calls, std::vector<std::string>{"ch3 mod 1 1"}) << "FM routes without settings";
}

TEST_F(BenchModel, WithoutHandlerNothingRoutes)
{
    m_device.SetSPIhandler(nullptr);
    EXPECT_EQ(m_device.SetTriggerCouple(2, 0), -1);
    EXPECT_EQ(m_device.SetRFOutput(IKavriDeviceManager::On), -1);
    EXPECT_EQ(m_device.SetFMModulationSource(IKavriDeviceManager::On), -1);
}

TEST_F(BenchModel, QueriesAnswerFromTheBenchFamily)
{
    uint8_t hardware = 0;
    m_store.getSettings()->hardwareVersion = 'Z';
    EXPECT_EQ(m_device.GetHardware(&hardware), 0);
    EXPECT_EQ(hardware, 0x44) << "the factory version, whatever is stored";

    void* table = nullptr;
    size_t size = 0;
    EXPECT_EQ(m_device.GetOptionsTable(table, &size), 0);
    EXPECT_EQ(table, static_cast<void*>(optBenchtop_Tbl));
    EXPECT_EQ(size, 128u);
    EXPECT_EQ(m_device.GetOptionsTable(table, nullptr), -3) << "a table pointer already set";
    EXPECT_EQ(table, static_cast<void*>(optBenchtop_Tbl));

    // every option of the table: the longest text, cut to the caller's length
    m_store.getSettings()->options = 0xFFFF;
    uint8_t text[64];
    std::fill(std::begin(text), std::end(text), 0xAA);
    ASSERT_EQ(m_device.GetOption(text, sizeof text), 0);
    const std::string full(reinterpret_cast<const char*>(text));
    ASSERT_GT(full.size(), 4u);
    EXPECT_EQ(text[full.size() + 1], 0xAA) << "nothing behind the terminator";
    uint8_t cut[8];
    std::fill(std::begin(cut), std::end(cut), 0xAA);
    ASSERT_EQ(m_device.GetOption(cut, 4), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cut), 4), full.substr(0, 4));
    EXPECT_EQ(cut[4], 0xAA);

    m_device.pPersistentData = nullptr;
    EXPECT_EQ(m_device.GetOption(cut, sizeof cut), -1);
}

// ---- the board ----

class BenchBoardModel : public sdk_test::SimBoardTest {
protected:
    BenchBoardModel() : SimBoardTest(BoardProfile::Bench) {}

    static Events i2c() { return events("i2c"); }
    static Events pins() { return events("pin"); }

    BenchUnderTest m_device;
};

TEST_F(BenchBoardModel, BringUpWalksTheMultiplexerAndSetsUpTheExpandersInOrder)
{
    // latches with lines the bring-up must keep
    hwsim({"reg", "20", "14", "0x5a"});
    hwsim({"reg", "20", "15", "0x41"});
    hwsim({"reg", "21", "14", "0x81"});
    EXPECT_TRUE(m_device.InitHW());
    const Events expectedPins = {// the multiplexer walk: addresses 0..3 on 7, 21, 6 with the enable low
                                 "11L", "7L", "21L", "6L", "7H", "21L", "6L", "7L", "21H", "6L", "7H", "21H", "6L",
                                 "11H",
                                 // the I2C reset pulse
                                 "26L", "26H",
                                 // expander 1's interrupt: the 5 V good line reads 0 here
                                 "2L",
                                 // expander 2's load strobes
                                 "22L", "23L", "22H", "23H", "22L", "23L"};
    EXPECT_EQ(pins(), expectedPins);
    const Events expectedI2c = {
        // expander 0: outputs, port A kept, the keypad reset line set
        "20 0a w 04", "20 0b w 04", "20 00 w 00", "20 01 w 00", "20 12 r 5a", "20 12 w 5a", "20 13 r 41", "20 13 w 45",
        // expander 1: the last IOCON write decides (mirrored interrupts); port B inputs; an
        // interrupt while the 5 V good line is not 1; USB reset set
        "21 0a w 04", "21 0b w 40", "21 00 w 00", "21 01 w 6e", "21 07 r 00", "21 07 w 20", "21 09 r 00", "21 09 w 20",
        "21 05 r 00", "21 05 w 20", "21 12 r 81", "21 12 w 85", "21 13 r 00", "21 13 w 00",
        // expander 2: the buffer off around the strobes, port B cleared, then the SPI enable
        // set and the chip-select pull-up cleared
        "24 0a w 00", "24 0b w 00", "24 00 w 00", "24 01 w 00", "24 12 r 00", "24 12 w 00", "24 12 r 00", "24 12 w 08",
        "24 13 w 00", "24 12 r 08", "24 12 w 88", "24 13 r 00", "24 13 w 00",
        // the external-modulation reset: relay-select lines only, the other lines kept
        "20 13 r 45", "20 13 w cd", "20 13 r cd", "20 13 w 4d", "21 12 r 85", "21 12 w 85", "20 13 r 4d", "20 13 w cd",
        "20 13 r cd", "20 13 w 4d", "21 12 r 85", "21 12 w a5", "20 13 r 4d", "20 13 w 4d", "20 13 r 4d", "20 13 w cd"};
    EXPECT_EQ(i2c(), expectedI2c);
    EXPECT_TRUE(logged().empty());
}

TEST_F(BenchBoardModel, BringUpFailureRows)
{
    using kavri::sim_board::Fault;
    using kavri::sim_board::FaultKind;
    struct Row {
        const char* name;
        std::vector<Fault> faults;
        bool result;
        bool expander1Touched;
        bool expander2Touched;  // and its strobes driven
        bool modulationReset;   // expander 0 port B reached after the set-up
        std::vector<SyslogLine> logged;
    };
    const std::vector<Row> rows = {
        // the strobes and the 3 s wait belong to expander 2's set-up
        {"expander 2 absent", {{FaultKind::Absent, 0x24, -1}}, true, true, false, true, {}},
        {"expander 1 failing",
         {{FaultKind::RefuseWrite, 0x21, 0x01}},
         false,
         true,
         false,
         false,
         {{LOG_ERR, "InitHW: GPIO expander 0x21 initialization failed"}}},
        {"expander 0 failing",
         {{FaultKind::RefuseRead, 0x20, 0x13}},
         false,
         false,
         false,
         false,
         {{LOG_ERR, "InitHW: GPIO expander 0x20 initialization failed"}}},
        {"expander 2 failing",
         {{FaultKind::Refuse, 0x24, -1}},
         false,
         true,
         true,
         false,
         {{LOG_ERR, "InitHW: GPIO expander 0x24 initialization failed"}}},
        // skipped silently, then the reset cannot reach it
        {"expander 0 absent",
         {{FaultKind::Absent, 0x20, -1}},
         false,
         true,
         true,
         false,
         {{LOG_ERR, "InitHW: external modulations reset failed"}}},
        {"expander 1 absent",
         {{FaultKind::Absent, 0x21, -1}},
         false,
         false,
         true,
         true,
         {{LOG_ERR, "InitHW: external modulations reset failed"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        faults(row.faults);
        clearTrace();
        sdk_test::clearSyslog();
        EXPECT_EQ(m_device.InitHW(), row.result);
        const Events transfers = i2c();
        EXPECT_EQ(anyStartsWith(transfers, "21 "), row.expander1Touched);
        EXPECT_EQ(anyStartsWith(transfers, "24 "), row.expander2Touched);
        EXPECT_EQ(anyStartsWith(pins(), "22"), row.expander2Touched);
        // the set-up's own port B transfers are two; the reset adds twelve
        size_t portB = 0;
        for (const std::string& event : transfers)
            if (event.rfind("20 13 ", 0) == 0) ++portB;
        EXPECT_EQ(portB > 2, row.modulationReset) << portB;
        EXPECT_EQ(logged(), row.logged);
    }
}

std::atomic<int> g_presses{0};
void onPress()
{
    ++g_presses;
}

TEST_F(BenchBoardModel, PowerButtonInterruptIsTheFallingEdgeOfPinTwo)
{
    g_presses = 0;
    ASSERT_TRUE(m_device.SetupPowerButtonIrq(onPress));
    hwsim({"pin", "2", "low"});
    hwsim({"pin", "2", "high"});
    ASSERT_TRUE(sdk_test::eventually([] { return g_presses == 1; }));
    // a rising edge calls nothing: the next call comes from the next falling edge
    hwsim({"pin", "2", "low"});
    hwsim({"pin", "2", "high"});
    ASSERT_TRUE(sdk_test::eventually([] { return g_presses == 2; }));
    EXPECT_TRUE(logged().empty());

    ScopedEnv noRoot{"KAVRI_ROOT", nullptr};
    kavri::wiringpi_sim::resetInterrupts();
    EXPECT_FALSE(m_device.SetupPowerButtonIrq(onPress));
    EXPECT_EQ(logged(), (std::vector<SyslogLine>{{LOG_ERR, "SetupPowerButtonIrq: unable to setup ISR on pin 2"}}));
}

TEST_F(BenchBoardModel, EveryPressThroughTheExpanderCallsTheHandlerOnceAndItReturnsOnRelease)
{
    // The launcher's powered levels: 5 V good high, the button released.
    hwsim({"input", "21", "b", "0x20"});
    ASSERT_TRUE(m_device.InitHW());
    // On this board the button's interrupt comes through the 5 V good line, which a press
    // pulls low; the button shows on its own line.
    const sdk_test::ButtonLevels levels{"0x40", "0x20"};
    sdk_test::expectEveryPressHandled(m_device, levels, 3);
}

TEST_F(BenchBoardModel, ReleaseWaitReadsTheCaptureThenPollsTheButtonLine)
{
    using kavri::sim_board::Fault;
    using kavri::sim_board::FaultKind;
    // port B's inputs as the bring-up leaves them
    hwsim({"reg", "21", "01", "0x6e"});
    struct Row {
        const char* name;
        std::vector<Fault> faults;
        Events transfers;
        std::vector<SyslogLine> logged;
    };
    const std::vector<Row> rows = {
        {"released already", {}, {"21 11 r 00", "21 13 r 00", "21 13 r 00"}, {}},
        {"expander absent",
         {{FaultKind::Absent, 0x21, -1}},
         {},
         {{LOG_ERR, "WaitPowerButtonRelease: expander 21h not reachable"}}},
        // a failed read is tried twice more before the wait gives up
        {"port B unreadable",
         {{FaultKind::RefuseRead, 0x21, 0x13}},
         {"21 11 r 00", "21 13 r refused", "21 13 r refused", "21 13 r refused", "21 13 r refused"},
         {{LOG_ERR, "WaitPowerButtonRelease: failed to read GPIO expander, aborting wait"}}},
        {"capture unreadable",
         {{FaultKind::RefuseRead, 0x21, 0x11}},
         {"21 11 r refused", "21 11 r refused", "21 11 r refused", "21 13 r 00", "21 13 r 00"},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        faults(row.faults);
        clearTrace();
        sdk_test::clearSyslog();
        m_device.WaitPowerButtonRelease();
        EXPECT_EQ(i2c(), row.transfers);
        EXPECT_EQ(logged(), row.logged);
    }
}

TEST_F(BenchBoardModel, ReleaseWaitPollsWhileTheButtonIsHeld)
{
    hwsim({"reg", "21", "01", "0x6e"});
    hwsim({"input", "21", "b", "0x40"});
    clearTrace();
    std::atomic<bool> released{false};
    std::thread waiter([&] {
        m_device.WaitPowerButtonRelease();
        released = true;
    });
    // a few polls of the held line, then the release
    while (i2c().size() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(released);
    hwsim({"input", "21", "b", "0x00"});
    waiter.join();
    const Events transfers = i2c();
    ASSERT_GE(transfers.size(), 6u);
    EXPECT_EQ(transfers.front(), "21 11 r 00") << "the capture first";
    for (size_t i = 1; i + 1 < transfers.size(); ++i) EXPECT_EQ(transfers[i], "21 13 r 40") << i;
    EXPECT_EQ(transfers.back(), "21 13 r 00");
    EXPECT_TRUE(logged().empty());
}

}  // namespace
