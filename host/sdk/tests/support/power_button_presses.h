// Power-button presses through expander 1's port B on the bench and second-line boards, with
// the handler the host service installs (it waits for the release): each press must call it
// once, and it must return once the button is released, however many presses follow.
#pragma once

#include "instrument_sdk/IKavriDeviceManager.h"
#include "sim_board/board_state.h"
#include "sim_board/hwsim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace sdk_test {

// Polls until done, for at most 30 s, so a fault fails instead of hanging.
template <typename Done>
bool eventually(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Expander 1's port B inputs while the button is held and once it is released.
struct ButtonLevels {
    const char* pressed;
    const char* released;
};

inline OrvakElec::Kavri::IKavriDeviceManager* g_buttonDevice = nullptr;
inline std::atomic<int> g_buttonCalls{0};
inline std::atomic<int> g_buttonReturns{0};

inline void waitForButtonRelease()
{
    ++g_buttonCalls;
    g_buttonDevice->WaitPowerButtonRelease();
    ++g_buttonReturns;
}

inline bool setButtonInputs(const char* levels)
{
    std::string out, err;
    return kavri::sim_board::runHwsim({"input", "21", "b", levels}, out, err) == 0;
}

inline void expectEveryPressHandled(OrvakElec::Kavri::IKavriDeviceManager& device, const ButtonLevels& levels,
                                    int presses)
{
    g_buttonDevice = &device;
    g_buttonCalls = 0;
    g_buttonReturns = 0;
    const std::optional<kavri::sim_board::PinState> idle = kavri::sim_board::loadPin(2);
    ASSERT_TRUE(idle && idle->level) << "expander 1's INTB idles high";
    ASSERT_TRUE(device.SetupPowerButtonIrq(waitForButtonRelease));
    for (int press = 1; press <= presses; ++press) {
        SCOPED_TRACE(press);
        ASSERT_TRUE(setButtonInputs(levels.pressed));
        ASSERT_TRUE(eventually([&] { return g_buttonCalls == press; }));
        EXPECT_EQ(g_buttonReturns, press - 1) << "the handler waits while the button is held";
        ASSERT_TRUE(setButtonInputs(levels.released));
        ASSERT_TRUE(eventually([&] { return g_buttonReturns == press; }));
        const std::optional<kavri::sim_board::PinState> line = kavri::sim_board::loadPin(2);
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->level) << "the handler's reads let the line go";
    }
    EXPECT_EQ(g_buttonCalls, presses);
}

}  // namespace sdk_test
