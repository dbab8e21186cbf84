// The power-button handler against a device whose button the test holds and releases: one
// flush per press, none before start-up has finished, none for edges while a press is held.
// Then on the bench model and its simulated board, where the button reaches the host through
// expander 1's interrupt: presses after reads the expander refused, and a press made while
// start-up ran, are still flushed.
#include "power_button.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "instrument_sdk/KavriBenchtopDevice.h"
#include "instrument_sdk/KeypadRelay.h"
#include "service_state.h"
#include "sim_board/board_state.h"
#include "sim_board/hwsim.h"
#include "stub_device.h"
#include "testsupport/actions_log.h"
#include "testsupport/child_process.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"
#include "wiringpi/sim_gpio.h"
#include "wiringpi/sim_i2c_bus.h"

namespace {

using namespace host_service;
using namespace std::chrono_literals;
using kavri::testsupport::pollUntil;
using kavri::testsupport::recordedCommands;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;

long flushes(const TempRoot& root)
{
    const std::vector<std::string> commands = recordedCommands(root.path());
    return std::count_if(commands.begin(), commands.end(),
                         [](const std::string& command) { return command == "sync" || command == "sudo sync"; });
}

class Button final : public sdk_test::StubDevice {
public:
    // Returns once the test has released the button (at once when it is not held).
    void WaitPowerButtonRelease() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_waiting = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_held; });
        m_waiting = false;
    }
    void hold()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_held = true;
    }
    void release()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }
    void waitForHandler()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_waiting; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_waiting = false;
};

class PowerButton : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.valid());
        g_device = &button;
    }
    void TearDown() override
    {
        g_device = nullptr;
        poweredUp = 0;
    }
    long syncs() const { return flushes(root); }

    TempRoot root;
    Button button;
};

TEST_F(PowerButton, PressBeforeStartUpHasFinishedDoesNothing)
{
    poweredUp = 0;
    bncpuIRQhandler();
    EXPECT_EQ(syncs(), 0);
    EXPECT_EQ(poweredUp, 0);
}

TEST_F(PowerButton, EachPressFlushesOnceAndEdgesWhileHeldAreIgnored)
{
    poweredUp = 1;
    button.hold();
    std::thread press(bncpuIRQhandler);
    button.waitForHandler();
    EXPECT_EQ(syncs(), 1);
    EXPECT_EQ(poweredUp, 0);
    bncpuIRQhandler();  // a bounce while the first press waits for the release
    EXPECT_EQ(syncs(), 1);
    button.release();
    press.join();
    EXPECT_EQ(poweredUp, 1);

    bncpuIRQhandler();  // the next press
    EXPECT_EQ(syncs(), 2);
    EXPECT_EQ(poweredUp, 1);
}

// ---- on the bench board ----

// The host's handler, counted, so a test knows when an edge has been handled.
std::atomic<int> g_handled{0};
void countedHandler()
{
    bncpuIRQhandler();
    ++g_handled;
}

// The start-up is not part of these tests.
class Bench final : public OrvakElec::Kavri::KavriBenchtopDevice {};

class PowerButtonOnTheBench : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.valid());
        ASSERT_TRUE(kavri::sim_board::writeBoardProfile(kavri::sim_board::BoardProfile::Bench));
        kavri::wiringpi_sim::resetI2cBus();
        // Powered, the button released; then the expanders as the bring-up leaves them.
        ASSERT_TRUE(hwsim({"input", "21", "b", "20"}));
        ASSERT_TRUE(bench.InitHW());
        g_device = &bench;
        poweredUp = 1;
        ASSERT_TRUE(bench.SetupPowerButtonIrq(bncpuIRQhandler));
    }
    void TearDown() override
    {
        // A handler still at work sees the release, ends its pass and is not repeated.
        hwsim({"fault", "clear"});
        hwsim({"input", "21", "b", "20"});
        poweredUp = 0;
        kb_stop_sender();
        kavri::wiringpi_sim::resetInterrupts();
        g_device = nullptr;
    }
    static bool hwsim(const std::vector<std::string>& args)
    {
        std::string out, err;
        return kavri::sim_board::runHwsim(args, out, err) == 0;
    }
    // Expander 1's interrupt line, high once its interrupt is cleared.
    static bool lineHigh()
    {
        const std::optional<kavri::sim_board::PinState> pin = kavri::sim_board::loadPin(2);
        return pin && pin->level;
    }
    // The interrupt cleared and the handler done with the press.
    static bool settled() { return lineHigh() && poweredUp == 1; }
    // A press the handler has flushed, then the release it waits for.
    void pressAndRelease()
    {
        const long before = flushes(root);
        ASSERT_TRUE(hwsim({"input", "21", "b", "40"}));
        ASSERT_TRUE(pollUntil([&] { return flushes(root) == before + 1; }, 30s));
        ASSERT_TRUE(hwsim({"input", "21", "b", "20"}));
        ASSERT_TRUE(pollUntil(settled, 30s));
    }

    TempRoot root;
    ScopedEnv noFailures{"KAVRI_SIM_FAIL", nullptr};
    ScopedEnv shortSettle{"KAVRI_TEST_EXPANDER_SETTLE_MS", "1"};
    Bench bench;
};

TEST_F(PowerButtonOnTheBench, PressesAfterRefusedReadsAreFlushedOnceTheExpanderAnswers)
{
    ASSERT_TRUE(lineHigh());
    ASSERT_NO_FATAL_FAILURE(pressAndRelease());

    // Pressed and released while the expander refuses every transfer: the press is still
    // flushed, and its interrupt, which no read could clear, holds the line low.
    ASSERT_TRUE(hwsim({"fault", "set", "refuse", "21"}));
    const long before = flushes(root);
    ASSERT_TRUE(hwsim({"input", "21", "b", "40"}));
    ASSERT_TRUE(pollUntil([&] { return flushes(root) > before; }, 30s));
    ASSERT_TRUE(hwsim({"input", "21", "b", "20"}));
    ASSERT_TRUE(pollUntil(
        [&] { return root.logged("WaitPowerButtonRelease: failed to read GPIO expander, aborting wait"); }, 30s));
    EXPECT_FALSE(lineHigh());

    // Once it answers, the interrupt is cleared and each later press is flushed once.
    ASSERT_TRUE(hwsim({"fault", "clear", "refuse", "21"}));
    ASSERT_TRUE(pollUntil(settled, 30s)) << "the expander's interrupt is cleared";
    const long recovered = flushes(root);
    ASSERT_NO_FATAL_FAILURE(pressAndRelease());
    ASSERT_NO_FATAL_FAILURE(pressAndRelease());
    EXPECT_EQ(flushes(root), recovered + 2);
}

// A press while start-up runs is refused and leaves expander 1's interrupt set, its line low,
// so no later press makes an edge: once start-up has finished (the host then runs the keypad
// server), that line is served as the press, and the button works for every later press.
TEST_F(PowerButtonOnTheBench, APressDuringStartUpIsFlushedOnceStartUpHasFinished)
{
    g_handled = 0;
    ASSERT_TRUE(bench.SetupPowerButtonIrq(countedHandler));
    poweredUp = 0;
    const long before = flushes(root);
    ASSERT_TRUE(hwsim({"input", "21", "b", "40"}));
    ASSERT_TRUE(pollUntil([] { return g_handled == 1; }, 30s));
    EXPECT_EQ(flushes(root), before) << "nothing is flushed before start-up has finished";
    EXPECT_FALSE(lineHigh());

    // Start-up finishes with the button still held: the host's main thread serves the press
    // and waits for its release.
    poweredUp = 1;
    std::thread host([this] { bench.RunKbdServer(); });
    EXPECT_TRUE(pollUntil([&] { return flushes(root) == before + 1; }, 30s)) << "the press is flushed";
    ASSERT_TRUE(hwsim({"input", "21", "b", "20"}));
    host.join();
    ASSERT_TRUE(pollUntil(settled, 30s)) << "the expander's interrupt is cleared";

    ASSERT_NO_FATAL_FAILURE(pressAndRelease());
    ASSERT_NO_FATAL_FAILURE(pressAndRelease());
    EXPECT_EQ(flushes(root), before + 3);
}

}  // namespace
