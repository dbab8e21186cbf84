// The portable model's board on the simulated portable board: the bring-up's pins and chip
// writes in order and its failure rows, the fan thermostat and its built-in test, the battery
// monitor with the RF module's power cut and its retry pace, the battery query, the power
// button, the sensor word, and a stop that does not wait out a pause.
//
// The thread bodies run on the test's thread with zero periods; the pause observer records
// each pause and sets up the next pass, and clears the run flag after the last one.
#include "BITManager.h"
#include "instrument_sdk/KavriPortableDevice.h"

#include "sim_board/board_state.h"
#include "support/sim_board_test.h"
#include "support/syslog_capture.h"
#include "testsupport/scoped_env.h"
#include "wiringpi/sim_gpio.h"

#include <syslog.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace OrvakElec::Kavri;
using kavri::sim_board::BoardProfile;
using kavri::sim_board::Fault;
using kavri::sim_board::FaultKind;
using kavri::testsupport::ScopedEnv;
using Pause = BoardMonitor::Pause;
using sdk_test::SyslogLine;

// The start-up is not part of these tests.
class PortableBoard final : public KavriPortableDevice {
public:
    using KavriPortableDevice::m_runChargerThread;
    using KavriPortableDevice::m_runFanThread;
};

// Fixture on the portable board profile, so every test here starts from that simulated board; each
// test drives one part of the device directly rather than through start-up.
class PortableHardware : public sdk_test::SimBoardTest {
protected:
    PortableHardware() : SimBoardTest(BoardProfile::Portable) {}

    // Returns only the message texts, dropping the levels, for checks that care about wording and
    // order but not severity.
    static std::vector<std::string> syslogTexts()
    {
        std::vector<std::string> texts;
        for (const SyslogLine& line : logged()) texts.push_back(line.text);
        return texts;
    }

    // The device under test; the fixture's derived class exposes the two run flags that end the
    // fan and charger loops.
    PortableBoard m_device;
};

TEST_F(PortableHardware, BringUpDrivesPinsAndChipsInOrder)
{
    // Presets charger register 0x12 to 0x0102, so the trace reads 0102 and writes back 0x0102 |
    // 0x8000 = 8102.
    hwsim({"reg", "09", "12", "0x0102"});
    // Presets the battery's register 0x0d to decimal 77, which the probe's read shows as hex 004d.
    hwsim({"reg", "0b", "0d", "77"});
    EXPECT_TRUE(m_device.InitHW());
    EXPECT_TRUE(m_device.m_batteryIsAlive);
    const std::vector<std::string> expected = {"pin 27H", "pin 16H", "pin 11H", "pin 26H", "pin 0H",
                                               // the charger: low-power bit set in the word read, then the fixed words
                                               "i2c 09 12 r 0102", "i2c 09 12 w 8102", "i2c 09 3f w 7f00",
                                               "i2c 09 14 w 0800", "i2c 09 31 w 0237", "i2c 09 12 w 860e",
                                               // the expander: latches before directions
                                               "i2c 20 0a w 00", "i2c 20 0b w 00", "i2c 20 14 w 80", "i2c 20 15 w 05",
                                               "i2c 20 00 w 03", "i2c 20 01 w f8", "pin 27L",
                                               // the battery probe
                                               "i2c 0b 0d r 004d"};
    // Compares the whole trace exactly, so any reordering of pins or chip writes fails here, not
    // only a missing event.
    EXPECT_EQ(kavri::sim_board::readTraceEvents(), expected);
    EXPECT_TRUE(logged().empty());
}

// Each row injects one fault. It checks how far the bring-up got (which chips were touched and
// whether pin 27 went low), the result, the battery flag and the exact log.
TEST_F(PortableHardware, BringUpFailureRows)
{
    struct Row {
        const char* name;
        std::vector<Fault> faults;
        bool result;
        bool batteryAlive;
        bool expanderTouched;
        bool batteryTouched;
        bool spiEnabled;  // pin 27 driven low
        std::vector<SyslogLine> logged;
    };
    const std::vector<Row> rows = {
        {"charger write refused",
         {{FaultKind::RefuseWrite, 0x09, 0x31}},
         false,
         false,
         false,
         false,
         false,
         {{LOG_ERR, "InitHW: battery controller setup failed"}}},
        {"expander refused",
         {{FaultKind::Refuse, 0x20, -1}},
         false,
         false,
         true,
         false,
         false,
         {{LOG_ERR, "InitHW: GPIO expander initialization failed"}}},
        {"battery silent",
         {{FaultKind::Refuse, 0x0B, -1}},
         true,
         false,
         true,
         true,
         true,
         {{LOG_INFO, "InitHW battery doesn't reply"}}},
        // a chip that does not open is skipped without a word
        {"charger absent", {{FaultKind::Absent, 0x09, -1}}, true, true, true, true, true, {}},
        {"expander absent", {{FaultKind::Absent, 0x20, -1}}, true, true, false, true, false, {}},
    };
    // Faults, trace and syslog are reset for each row, so a row's checks never see events left by
    // an earlier row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        faults(row.faults);
        clearTrace();
        sdk_test::clearSyslog();
        // Set to true first, so a row expecting false proves InitHW itself cleared it.
        m_device.m_batteryIsAlive = true;
        EXPECT_EQ(m_device.InitHW(), row.result);
        EXPECT_EQ(m_device.m_batteryIsAlive, row.batteryAlive);
        const auto i2c = events("i2c");
        EXPECT_EQ(anyStartsWith(i2c, "20 "), row.expanderTouched);
        EXPECT_EQ(anyStartsWith(i2c, "0b "), row.batteryTouched);
        const auto pins = events("pin");
        EXPECT_EQ(anyStartsWith(pins, "27L"), row.spiEnabled);
        EXPECT_EQ(logged(), row.logged);
    }
}

// The passes show a band: the pair starts at 54 but not at 53.9, keeps running down to 52, and
// stops at 51.9. Fixed mode runs it even at 20 degrees.
TEST_F(PortableHardware, ThermostatRunsHoldsAndStopsTheFanPair)
{
    struct Pass {
        double degrees;
        bool fixedMode;
        bool running;
    };
    const std::vector<Pass> passes = {
        {54.0, false, true},  {52.0, false, true}, {51.9, false, false}, {52.0, false, false},
        {53.9, false, false}, {20.0, true, true},  {20.0, false, false}, {60.0, false, true},
    };
    // fans 1 and 4 stopped, the module powered, the screen line set; port A's outputs as the
    // bring-up leaves them
    hwsim({"reg", "20", "00", "0x03"});
    // Presets the port A latch to 0xe4; the start-up's write of d8 below is 0xe4 with 0x18 set and
    // 0x24 cleared.
    hwsim({"reg", "20", "14", "0xe4"});
    std::vector<std::string> latches;
    size_t next = 0;
    BoardMonitor monitor;
    // Zero pauses let the whole loop run at once on this thread, with no real waiting.
    monitor.pass = monitor.failedFanPass = std::chrono::milliseconds(0);
    // Sets the fixed-fan mode before returning the reading, so each pass sees its own row's mode
    // together with its temperature.
    monitor.temperature = [&] {
        m_device.fixedPwmFan = passes[next].fixedMode;
        return passes[next].degrees;
    };
    std::vector<Pause> pauses;
    // Runs after every pass. It samples the latch the pass left and moves to the next row. After
    // the last row it clears the run flag, which is what makes fan_control return.
    monitor.paused = [&](Pause kind) {
        pauses.push_back(kind);
        latches.push_back(reg("20", "14"));
        if (++next == passes.size()) m_device.m_runFanThread = false;
    };
    m_device.m_runFanThread = true;
    m_device.fan_control(nullptr, monitor);

    ASSERT_EQ(latches.size(), passes.size());
    for (size_t i = 0; i < passes.size(); ++i) {
        SCOPED_TRACE(i);
        // The latch is stored as hex text, so "d8" parses to 0xd8.
        const unsigned latch = std::stoul(latches[i], nullptr, 16);
        // Bits 0x18 clear means the pair runs; either bit set counts as stopped.
        EXPECT_EQ((latch & 0x18) == 0, passes[i].running) << latches[i];
        // Of the bits in 0xE4, 0x80 and 0x40 must stay set while 0x20 and 0x04 stay clear on every
        // pass, whatever the fans do.
        EXPECT_EQ(latch & 0xE4, 0xC0u) << "fans 1 and 4 run, the other lines kept: " << latches[i];
        EXPECT_EQ(pauses[i], Pause::Pass);
    }
    // the start-up stopped the pair before the first pass ran it
    const auto writes = events("i2c");
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0], "20 12 r e4");
    EXPECT_EQ(writes[1], "20 12 w d8");
}

// The expander refuses every transfer for 15 passes, then answers. The report read at each pause
// shows the count's effect one pass late.
TEST_F(PortableHardware, FanTestFailsFromTenFailedPassesAndRecoversAfterOneGoodPass)
{
    // Its only registered CBIT test is read back below at index 0.
    BITManager bit(0);
    ASSERT_GE(bit.registerTest(CBIT, Test_t{FAN_TEST, {}, nullptr, false}), 0);
    m_device.m_bitManager = &bit;

    // 15 failed passes (the count stops at 10), then good ones
    constexpr size_t kFailed = 15;
    std::vector<int> results;
    std::vector<Pause> pauses;
    BoardMonitor monitor;
    monitor.pass = monitor.failedFanPass = std::chrono::milliseconds(0);
    monitor.temperature = [] { return 40.0; };
    // Reads the fan result at each pause. After the 15th pause it lifts the fault. After the 17th
    // it clears the run flag.
    monitor.paused = [&](Pause kind) {
        pauses.push_back(kind);
        bitReport_t report;
        EXPECT_TRUE(bit.getTestResult(CBIT, 0, report));
        results.push_back(report.result);
        if (results.size() == kFailed) faults({});
        if (results.size() == kFailed + 2) m_device.m_runFanThread = false;
    };
    // Set before the loop starts, so the start-up's own attempt on the expander also fails.
    faults({{FaultKind::Refuse, 0x20, -1}});
    m_device.m_runFanThread = true;
    m_device.fan_control(nullptr, monitor);

    // The first ten pauses read PASS and pauses 11 to 15 read FAIL.
    std::vector<int> expected(10, BIT_PASS);
    expected.resize(kFailed, BIT_FAIL);
    expected.push_back(BIT_FAIL);  // the first good pass still reports the ten
    expected.push_back(BIT_PASS);
    EXPECT_EQ(results, expected);
    // A failed pass pauses with the failed-fan kind, a good one with the normal kind.
    std::vector<Pause> expectedPauses(kFailed, Pause::FailedFanPass);
    expectedPauses.push_back(Pause::Pass);
    expectedPauses.push_back(Pause::Pass);
    EXPECT_EQ(pauses, expectedPauses);
    // Fifteen failed passes log one line, not one line per pass.
    EXPECT_EQ(syslogTexts(), std::vector<std::string>{"fan_control: failed to take fans out of reset"});
    size_t writes = 0;
    // Counts writes to expander register 0x12; the two expected are the two good passes.
    for (const std::string& event : events("i2c")) writes += event.rfind("20 12 w", 0) == 0;
    EXPECT_EQ(writes, 2u) << "only the good passes write: never after a failed read";
}

// With the expander absent, fan_control returns by itself without any paused callback or run-flag
// change. The fan report is left neither failed nor passed.
TEST_F(PortableHardware, FanThreadWithoutExpanderEndsWithoutReports)
{
    BITManager bit(0);
    ASSERT_GE(bit.registerTest(CBIT, Test_t{FAN_TEST, {}, nullptr, false}), 0);
    m_device.m_bitManager = &bit;
    faults({{FaultKind::Absent, 0x20, -1}});
    BoardMonitor monitor;
    monitor.temperature = [] { return 60.0; };
    m_device.m_runFanThread = true;
    m_device.fan_control(nullptr, monitor);
    bitReport_t report;
    ASSERT_TRUE(bit.getTestResult(CBIT, 0, report));
    EXPECT_NE(report.result, BIT_FAIL);
    EXPECT_NE(report.result, BIT_PASS);
    EXPECT_EQ(logged(), (std::vector<SyslogLine>{{LOG_ERR, "fan_control: failed to open i2c, addr: 20h"}}));
}

// In these rows the shown percent equals (charge − 30) × 100 / 70, rounded down: 33 gives 4, 34
// gives 5, 100 gives 100. The state is the sign of the current. The module is cut at 30 while
// discharging, stays off at 33 and at idle, and comes back at 34 while charging.
TEST_F(PortableHardware, ChargeMonitorShowsPercentAndSwitchesTheModule)
{
    struct Pass {
        const char* charge;
        const char* current;
        int shown;
        int state;
        bool moduleOn;
    };
    const std::vector<Pass> passes = {
        {"100", "200", 100, 1, true}, {"30", "-500", 0, -1, false}, {"33", "-500", 4, -1, false},
        {"30", "0", 0, 0, false},     {"34", "1", 5, 1, true},      {"31", "0", 1, 0, true},
    };
    // Latch 0x98 has bit 0x80 set; the module's power follows that bit, so 0x18 means cut.
    hwsim({"reg", "20", "14", "0x98"});
    // Register 0x09 holds 12345, logged as volt:12.345.
    hwsim({"reg", "0b", "09", "12345"});
    std::vector<std::pair<int, int>> reported;
    std::vector<bool> moduleOn;
    std::vector<std::string> latches;
    size_t next = 0;
    // Loads the charge and current registers for the row `next` points at; called once before the
    // loop and after every pause but the last.
    auto setUp = [&] {
        hwsim({"reg", "0b", "0d", passes[next].charge});
        hwsim({"reg", "0b", "0a", passes[next].current});
    };
    BoardMonitor monitor;
    monitor.pass = monitor.busRetry = std::chrono::milliseconds(0);
    monitor.batteryStatus = [&](int shown, int state) { reported.emplace_back(shown, state); };
    // Only normal pauses are expected here, since no read fails. Each pause records the module
    // state and latch before the next row is loaded.
    monitor.paused = [&](Pause kind) {
        EXPECT_EQ(kind, Pause::Pass);
        moduleOn.push_back(m_device.kavrixOn());
        latches.push_back(reg("20", "14"));
        if (++next == passes.size())
            m_device.m_runChargerThread = false;
        else
            setUp();
    };
    setUp();
    m_device.m_runChargerThread = true;
    m_device.ChargeMonitor(monitor);

    ASSERT_EQ(reported.size(), passes.size());
    ASSERT_EQ(moduleOn.size(), passes.size());
    for (size_t i = 0; i < passes.size(); ++i) {
        SCOPED_TRACE(passes[i].charge);
        EXPECT_EQ(reported[i], std::make_pair(passes[i].shown, passes[i].state));
        EXPECT_EQ(moduleOn[i], passes[i].moduleOn);
        EXPECT_EQ(std::stoul(latches[i], nullptr, 16), passes[i].moduleOn ? 0x98u : 0x18u) << latches[i];
    }
    // one cut and one restore, each a read-modify-write of the latch
    std::vector<std::string> switches;
    for (const std::string& event : events("i2c"))
        if (event.rfind("20 14", 0) == 0) switches.push_back(event);
    // The latch is read before each write, so only bit 0x80 changes.
    EXPECT_EQ(switches, (std::vector<std::string>{"20 14 r 98", "20 14 w 18", "20 14 r 18", "20 14 w 98"}));
    const auto texts = syslogTexts();
    // One log line per pass, good or not.
    ASSERT_EQ(texts.size(), passes.size());
    EXPECT_EQ(texts[0], "Battery:100% status:1 volt:12.345");
    EXPECT_EQ(texts[1], "Battery:30% status:-1 volt:12.345");
}

// Reads of the current register fail for the first N passes. The first five failures pause briefly
// with no message. A sixth logs one line and waits a full pass before the next read.
TEST_F(PortableHardware, BatteryFailuresAreRetriedQuicklyBeforeOneMessage)
{
    struct Row {
        size_t failedPasses;
        std::vector<Pause> pauses;
        size_t reports;
        std::vector<std::string> logged;
    };
    const std::vector<Pause> quick(5, Pause::BusRetry);
    auto with = [](std::vector<Pause> list, std::vector<Pause> more) {
        list.insert(list.end(), more.begin(), more.end());
        return list;
    };
    const std::vector<Row> rows = {
        {5, with(quick, {Pause::Pass}), 1, {"Battery:50% status:0 volt:0.000"}},
        {6,
         with(quick, {Pause::Pass, Pause::Pass}),
         1,
         {"ChargeMonitor: Battery access failed", "Battery:50% status:0 volt:0.000"}},
    };
    hwsim({"reg", "0b", "0d", "50"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failedPasses);
        sdk_test::clearSyslog();
        // Only the current register 0x0a is refused; the charge register still reads 50.
        faults({{FaultKind::RefuseRead, 0x0B, 0x0a}});
        size_t passes = 0;
        size_t reports = 0;
        std::vector<Pause> pauses;
        BoardMonitor monitor;
        monitor.pass = monitor.busRetry = std::chrono::milliseconds(0);
        monitor.batteryStatus = [&](int, int) { ++reports; };
        monitor.paused = [&](Pause kind) {
            pauses.push_back(kind);
            // The fault is lifted once the count of pauses reaches the row's failed passes, so the
            // next read succeeds.
            if (++passes == row.failedPasses) faults({});
            // Stops after the first normal pause that follows a report, so each row yields exactly
            // one report.
            if (kind == Pause::Pass && reports == 1) m_device.m_runChargerThread = false;
        };
        m_device.m_runChargerThread = true;
        m_device.ChargeMonitor(monitor);
        EXPECT_EQ(pauses, row.pauses);
        EXPECT_EQ(reports, row.reports);
        EXPECT_EQ(syslogTexts(), row.logged);
        // 50 percent never cuts the module.
        EXPECT_TRUE(m_device.kavrixOn());
    }
}

// A failed switch, called directly or from the monitor at 30 percent, must leave the module on and
// the latch at 0x80 with no write.
TEST_F(PortableHardware, ModuleSwitchThatFailsLeavesThePowerStateAsItWas)
{
    struct Row {
        const char* name;
        Fault fault;
        std::vector<std::string> logged;
        std::vector<std::string> expanderEvents;
    };
    const std::vector<Row> rows = {
        {"expander absent", {FaultKind::Absent, 0x20, -1}, {}, {}},
        {"latch read refused",
         {FaultKind::RefuseRead, 0x20, 0x14},
         {"turn_kavrix_on: failed to turn kavri off"},
         {"20 14 r refused"}},
    };
    hwsim({"reg", "0b", "0d", "30"});
    hwsim({"reg", "20", "14", "0x80"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        faults({row.fault});
        clearTrace();
        sdk_test::clearSyslog();
        // Direct call first; its events and log appear once, then again from the monitor's own cut
        // attempt.
        EXPECT_EQ(m_device.turn_kavrix_on(false), -1);

        size_t reports = 0;
        BoardMonitor monitor;
        monitor.pass = std::chrono::milliseconds(0);
        monitor.batteryStatus = [&](int shown, int) { reports += shown == 0; };
        // One pass is enough: charge 30 shows 0 and triggers the cut attempt.
        monitor.paused = [&](Pause) { m_device.m_runChargerThread = false; };
        m_device.m_runChargerThread = true;
        m_device.ChargeMonitor(monitor);
        EXPECT_EQ(reports, 1u);
        EXPECT_TRUE(m_device.kavrixOn());
        EXPECT_EQ(reg("20", "14"), "80");

        std::vector<std::string> expander;
        for (const std::string& event : events("i2c"))
            if (event.rfind("20 ", 0) == 0) expander.push_back(event);
        std::vector<std::string> twice = row.expanderEvents;
        twice.insert(twice.end(), row.expanderEvents.begin(), row.expanderEvents.end());
        EXPECT_EQ(expander, twice) << "never a write";
        // The monitor logs the battery line before attempting the cut, so the failure message
        // follows it.
        std::vector<std::string> logged = row.logged;
        logged.push_back("Battery:30% status:0 volt:0.000");
        logged.insert(logged.end(), row.logged.begin(), row.logged.end());
        EXPECT_EQ(syslogTexts(), logged);
    }
}

// A battery that cannot be read is a failed query, not an empty battery.
TEST_F(PortableHardware, BatteryQueryAnswersTheRawPercentOnlyWithABattery)
{
    struct Row {
        const char* name;
        bool batteryOn;
        std::vector<Fault> faults;
        int result;
        uint16_t percent;
        bool busUsed;
        std::vector<SyslogLine> logged;
    };
    const std::vector<Row> rows = {
        {"no battery", false, {}, 0, 0, false, {}},
        {"battery", true, {}, 0, 31, true, {}},
        {"battery refused",
         true,
         {{FaultKind::Refuse, 0x0B, -1}},
         -1,
         0,
         true,
         {{LOG_ERR, "GetBatteryCharge: failed to read battery charge"}}},
        {"charge register refused",
         true,
         {{FaultKind::RefuseRead, 0x0B, 0x0D}},
         -1,
         0,
         true,
         {{LOG_ERR, "GetBatteryCharge: failed to read battery charge"}}},
        {"battery absent",
         true,
         {{FaultKind::Absent, 0x0B, -1}},
         -1,
         0,
         false,
         {{LOG_ERR, "GetBatteryCharge: failed to read battery charge"}}},
    };
    hwsim({"reg", "0b", "0d", "31"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        faults(row.faults);
        clearTrace();
        sdk_test::clearSyslog();
        m_device.batteryOn = row.batteryOn;
        // Starts at 99, so every row proves the call overwrites the percent, even with no battery
        // or a failed read.
        uint16_t percent = 99;
        EXPECT_EQ(m_device.GetBatteryCharge(percent), row.result);
        EXPECT_EQ(percent, row.percent);
        // An absent battery fails without any transfer; a refused one fails after trying the bus.
        EXPECT_EQ(!events("i2c").empty(), row.busUsed);
        EXPECT_EQ(logged(), row.logged);
    }
}

TEST_F(PortableHardware, SensorWordConversion)
{
    // The rows fit degrees = (raw & 0xFFFC) / 128. 0x0C80 is 3200/128 = 25, and 0xFFFF keeps
    // 65532, giving 511.96875. The upper half and the two low bits are ignored. Each value is a
    // multiple of 1/32, so exact equality holds.
    const std::vector<std::pair<uint32_t, double>> rows = {
        {0x0C80, 25.0}, {0x0CFC, 25.96875}, {0xFFFF0C80, 25.0}, {0xFFFF, 511.96875}, {0x0003, 0.0}};
    for (const auto& [raw, degrees] : rows) EXPECT_EQ(m_device.tempSensorReadConvert(raw), degrees) << raw;
}

// Atomic because the handler's increment and the test's polling run on different threads.
std::atomic<int> g_presses{0};
void onPress()
{
    ++g_presses;
}

TEST_F(PortableHardware, PowerButtonPressCallsTheHandlerAndReleaseEndsTheWait)
{
    g_presses = 0;
    ASSERT_TRUE(m_device.SetupPowerButtonIrq(onPress));
    // Pin 22 low is a press, high a release.
    hwsim({"pin", "22", "low"});
    while (g_presses < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::atomic<bool> released{false};
    std::thread waiter([&] {
        m_device.WaitPowerButtonRelease();
        released = true;
    });
    // Checked right after the waiter starts; with the pin still low, the wait must not have
    // returned.
    EXPECT_FALSE(released) << "the button is still held";
    hwsim({"pin", "22", "high"});
    // join returns only after WaitPowerButtonRelease has seen the pin go high.
    waiter.join();
    EXPECT_TRUE(released);

    // the release is no press: the next press is the second call
    hwsim({"pin", "22", "low"});
    while (g_presses < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    hwsim({"pin", "22", "high"});
    // Exactly two: the releases added nothing.
    EXPECT_EQ(g_presses, 2);
    EXPECT_TRUE(logged().empty());
}

TEST_F(PortableHardware, PowerButtonWithoutBoardStateIsRefused)
{
    // (the capture keeps the level, not the user facility)
    ScopedEnv noRoot{"KAVRI_ROOT", nullptr};
    // With KAVRI_ROOT unset, the board state is not found and the setup fails with one error line.
    EXPECT_FALSE(m_device.SetupPowerButtonIrq(onPress));
    EXPECT_EQ(logged(), (std::vector<SyslogLine>{{LOG_ERR, "SetupPowerButtonIrq: unable to setup ISR on pin 22"}}));
}

TEST_F(PortableHardware, DestroyingTheDeviceStopsBothThreadsDuringTheirPause)
{
    std::atomic<int> temperatures{0};
    std::atomic<int> reports{0};
    BoardMonitor monitor;
    // a stop that waited out a pause would hang the test
    monitor.pass = monitor.failedFanPass = monitor.busRetry = std::chrono::hours(24);
    monitor.temperature = [&] {
        ++temperatures;
        return 40.0;
    };
    monitor.batteryStatus = [&](int, int) { ++reports; };
    // Charge 80 gives the charger thread's first pass a log line the wait below can find.
    hwsim({"reg", "0b", "0d", "80"});
    auto device = std::make_unique<PortableBoard>();
    // The charger thread is checked below only with this set.
    device->batteryOn = true;
    // Starts both loops on their own threads, with the day-long pauses above.
    device->startBoardThreads(monitor);
    EXPECT_TRUE(device->m_runFanThread);
    EXPECT_TRUE(device->m_runChargerThread);
    // both have run a pass and are pausing
    while (temperatures < 1 || reports < 1 || !anyStartsWith(syslogTexts(), "Battery:80%"))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Destruction must stop both threads while they pause and return promptly.
    device.reset();
    // Still one pass each, so neither thread ran again after the stop.
    EXPECT_EQ(temperatures, 1);
    EXPECT_EQ(reports, 1);
}

}  // namespace
