// The fan speed controller on the simulated bench board, through the bench connection handler:
// the speed code per temperature and fan mode, the frame on the multiplexer's fan-speed address
// with the selected channel restored, the temperature taken from the module link, the "FAN
// test" from the leaky failure count, and a stop that ends a long pause at once.
//
// Passes run on the test's thread with no pause unless a test starts the thread; the pass
// hook watches each pass and clears the run flag after the last.
#include "BITManager.h"
#include "instrument_sdk/FanController.h"
#include "instrument_sdk/KavriConnBenchtop.h"
#include "instrument_sdk/KavriDebug.h"
#include "instrument_sdk/Scpi_Kavrix.h"

#include "sim_board/board_state.h"
#include "sim_board/spi_lines.h"
#include "support/stub_device.h"
#include "testsupport/fake_module.h"
#include "testsupport/net_lease.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace debug = OrvakElec::KavriDebug;
using namespace OrvakElec::Kavri;
using kavri::sim_board::BoardProfile;
using kavri::testsupport::FakeModule;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::SubnetLease;
using kavri::testsupport::TempRoot;
using Events = std::vector<std::string>;

std::mutex g_debugMutex;
std::vector<std::string> g_debugLines;
void collectDebug(const char* text)
{
    const std::string line = text;
    const size_t end = line.find(']');
    std::lock_guard<std::mutex> lock(g_debugMutex);
    g_debugLines.push_back(end == std::string::npos ? line : line.substr(end + 1));
}

std::vector<std::string> debugLines()
{
    std::lock_guard<std::mutex> lock(g_debugMutex);
    return g_debugLines;
}

std::string frameOf(uint8_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "00 00 %02x", code);
    return text;
}

const std::string kFramesPath = "var/lib/kavri-sim/spi/fan_frames";

class FanSpeed : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kavri::sim_board::writeBoardProfile(BoardProfile::Bench));
        g_debugLines.clear();
        debug::SetLogMode(KAVRI_DEBUG_CB);
        debug::RegisterCallback(collectDebug);
        ASSERT_EQ(m_handler.ConfigChannelSPI(0, 0), 0);
        m_device.SetSPIhandler(&m_handler);
    }
    void TearDown() override
    {
        debug::debugMethod = KAVRI_DEBUG_FILE;
        debug::cb = nullptr;
        kavri::sim_board::writeBoardProfile(BoardProfile::None);
    }

    uint32_t selected()
    {
        uint32_t channel = 0;
        m_device.GetSelectChannel(channel);
        return channel;
    }
    static void clearTrace() { ::unlink(kavri::sim_board::tracePath().c_str()); }
    // A folder where the fan-speed device records its frames makes its transfers fail.
    void failTransfers(bool fail)
    {
        ::unlink(m_root.file(kFramesPath).c_str());
        ::rmdir(m_root.file(kFramesPath).c_str());
        if (fail) {
            ASSERT_TRUE(m_root.makeFolder(kFramesPath));
        }
    }
    // Runs passes on this thread until `passes` have run; `eachPass` sees the pass number.
    void runPasses(FanController& controller, size_t passes, const std::function<void(size_t)>& eachPass = {})
    {
        size_t done = 0;
        controller.passDone = [&] {
            if (eachPass) eachPass(done);
            if (++done == passes) controller.setRunning(false);
        };
        controller.setRunning(true);
        controller.fanController();
        EXPECT_EQ(done, passes);
    }

    TempRoot m_root;
    ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
    KavriConnBenchtop m_handler;
    sdk_test::StubDevice m_device;
};

TEST_F(FanSpeed, CodeFollowsTheTemperatureAndTheFanMode)
{
    struct Case {
        double degrees;
        bool fixedMode;
        uint8_t code;
    };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {47.9, false, 127}, {48.0, false, 63}, {57.9, false, 63}, {58.0, false, 0}, {59.5, false, 0}, {75.0, false, 0},
        {nan, false, 0},    {0.0, false, 127}, {47.9, true, 25},  {75.0, true, 25}, {nan, true, 25},
    };
    FanController controller(m_device, nullptr, std::chrono::microseconds(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.degrees) + (c.fixedMode ? " fixed" : " automatic"));
        m_device.fixedPwmFan = c.fixedMode;
        m_device.SetSelectChannel(2);
        clearTrace();
        EXPECT_EQ(controller.fanSpeed(c.degrees), 0);
        ASSERT_FALSE(kavri::sim_board::fanFrames().empty());
        EXPECT_EQ(kavri::sim_board::fanFrames().back(), frameOf(c.code));
        // the transfer at the fan-speed device's address 4
        EXPECT_EQ(kavri::sim_board::readTraceEvents("pin"), (Events{"7L", "21L", "6H", "11L", "11H"}));
        EXPECT_EQ(selected(), 2u);
    }
    EXPECT_EQ(kavri::sim_board::fanFrames().size(), cases.size());
}

TEST_F(FanSpeed, FailedTransferStillRestoresTheChannel)
{
    FanController controller(m_device, nullptr, std::chrono::microseconds(0));
    failTransfers(true);
    m_device.SetSelectChannel(3);
    EXPECT_EQ(controller.fanSpeed(40.0), -1);
    EXPECT_EQ(selected(), 3u);
    failTransfers(false);
    EXPECT_EQ(controller.fanSpeed(40.0), 0);
    EXPECT_EQ(selected(), 3u);
    EXPECT_EQ(kavri::sim_board::fanFrames(), Events{frameOf(127)});

    // Without a connection handler there is nothing to send through.
    sdk_test::StubDevice bare;
    FanController unconnected(bare, nullptr, std::chrono::microseconds(0));
    EXPECT_EQ(unconnected.fanSpeed(40.0), -1);
}

TEST_F(FanSpeed, PassTakesTheHottestModuleOfTheLink)
{
    auto subnet = SubnetLease::acquire();
    ASSERT_NE(subnet, nullptr);
    ScopedEnv subnetVariable("KAVRI_MODULE_SUBNET", subnet->prefix());
    FakeModule module1(*subnet, 1);
    FakeModule module2(*subnet, 2);
    ASSERT_TRUE(module1.answer(":SYST:TEMP?", "45.5;+OK\r\n").start());
    ASSERT_TRUE(module2.answer(":SYST:TEMP?", "52.25;+OK\r\n").start());
    Scpi_Kavrix link;

    struct Case {
        const char* name;
        const Scpi_Kavrix* link;
        std::function<void()> prepare;
        std::string logged;
        uint8_t code;
    };
    const std::vector<Case> cases = {
        {"no link", nullptr, [] {}, "Temperature: 100.000000", 0},
        {"before the first poll", &link, [] {}, "Temperature: 0.000000", 127},
        {"after a poll", &link, [&] { ASSERT_TRUE(link.getTempKavriXForAlltheChannel(2)); }, "Temperature: 52.250000",
         63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        g_debugLines.clear();
        FanController controller(m_device, c.link, std::chrono::microseconds(0));
        runPasses(controller, 1);
        EXPECT_EQ(debugLines(), (Events{c.logged, "KavriBenchtopDevice::fanSpeed start"}));
        EXPECT_EQ(kavri::sim_board::lastFanCode(), c.code);
    }
}

TEST_F(FanSpeed, FanTestFailsFromTheEleventhFailingPassAndPassesFromTheSecondGoodOne)
{
    BITManager bit(0);
    ASSERT_GE(bit.registerTest(CBIT, Test_t{FAN_TEST, {}, nullptr, false}), 0);
    m_device.m_bitManager = &bit;

    // 15 failing passes (the count stops at 10), then good ones.
    constexpr size_t kFailing = 15;
    std::vector<int> results;
    FanController controller(m_device, nullptr, std::chrono::microseconds(0));
    failTransfers(true);
    runPasses(controller, kFailing + 3, [&](size_t pass) {
        bitReport_t report;
        EXPECT_TRUE(bit.getTestResult(CBIT, 0, report));
        results.push_back(report.result);
        if (pass + 1 == kFailing) failTransfers(false);
    });

    std::vector<int> expected(10, BIT_PASS);
    expected.resize(kFailing + 1, BIT_FAIL);  // the first good pass still reports the ten
    expected.push_back(BIT_PASS);
    expected.push_back(BIT_PASS);
    EXPECT_EQ(results, expected);
    EXPECT_EQ(kavri::sim_board::fanFrames().size(), 3u);

    // Without a BIT manager the fan is still set.
    m_device.m_bitManager = nullptr;
    runPasses(controller, 1);
    EXPECT_EQ(kavri::sim_board::fanFrames().size(), 4u);
}

TEST_F(FanSpeed, StopDuringALongPauseEndsTheThread)
{
    FanController controller(m_device, nullptr, std::chrono::hours(1));
    std::atomic<int> passes{0};
    controller.passDone = [&] { ++passes; };
    controller.start();
    EXPECT_TRUE(controller.running());
    while (passes == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    controller.stop();  // a stop that waited out the pause would hang here
    EXPECT_FALSE(controller.running());
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(kavri::sim_board::fanFrames(), Events{frameOf(0)});

    // It starts again after a stop.
    controller.start();
    while (passes == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    controller.stop();
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(kavri::sim_board::fanFrames().size(), 2u);
}

}  // namespace
