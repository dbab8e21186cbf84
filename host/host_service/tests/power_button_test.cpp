// The power-button handler against a device whose button the test holds and releases: one
// flush per press, none before start-up has finished, none for edges while a press is held.
#include "power_button.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "service_state.h"
#include "stub_device.h"
#include "testsupport/actions_log.h"
#include "testsupport/temp_root.h"

namespace {

using namespace host_service;
using kavri::testsupport::recordedCommands;
using kavri::testsupport::TempRoot;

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
    long syncs() const
    {
        const std::vector<std::string> commands = recordedCommands(root.path());
        return std::count_if(commands.begin(), commands.end(),
                             [](const std::string& command) { return command == "sync" || command == "sudo sync"; });
    }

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

}  // namespace
