// The chassis fans of the bench and second-line boards: a small SPI device behind the host's
// multiplexer (channel 4) takes a speed code. A thread sets it once per period from the hottest
// RF module temperature the module link measured, and reports the continuous test "FAN test"
// from a leaky count of failed transfers. Both families' models delegate to one of these.
//
// Each update runs under the device mutex (the connection handler's `mtx`), switches the
// handler to channel 4 for the one transfer and back to the channel selected before. A stop
// wakes the pause, so it never waits out the rest of a period.
#pragma once

#include "instrument_sdk/IKavriDeviceManager.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class Scpi_Kavrix;

namespace OrvakElec::Kavri {

class FanController final {
public:
    // Pause between two passes.
    static constexpr std::chrono::microseconds FAN_THREAD_INTERVAL{120000000};
    // Degrees taken when there is no module link.
    static constexpr double HIGH_TEMP = 100;
    // Ceiling of the failure count; at this count the test reports a failure.
    static constexpr int ERR_COUNT = 10;

    // The speed codes: the hotter the modules, the lower the code.
    static constexpr uint8_t kFixedCode = 25;
    static constexpr uint8_t kCoolCode = 127;  // below 48.0
    static constexpr uint8_t kWarmCode = 63;   // below 58.0
    static constexpr uint8_t kHotCode = 0;     // anything else, NaN included

    // The device's handler, mutex, selected channel, fan mode and BIT manager are used as they
    // are at each pass. `link` is the module link the temperature comes from; null: none.
    FanController(IKavriDeviceManager& device, const Scpi_Kavrix* link,
                  std::chrono::microseconds period = FAN_THREAD_INTERVAL);
    // Stops the thread.
    ~FanController();
    FanController(const FanController&) = delete;
    FanController& operator=(const FanController&) = delete;

    // Sets the run flag and starts the thread (the first pass runs at once); nothing while it
    // runs.
    void start();
    // Clears the run flag, wakes the pause and joins the thread.
    void stop();
    // Sets or clears the run flag; clearing wakes a pause in progress. For a caller that runs
    // the thread body itself.
    void setRunning(bool run);
    bool running() const { return m_run; }

    // The thread body: passes while the run flag is set, tested at the top of each pass.
    void fanController();
    // Sends the speed code for `temp` on channel 4 and selects the previous channel again,
    // also after a failed transfer. The caller holds the device mutex. 0, or -1 when the
    // transfer failed (or there is no connection handler).
    int fanSpeed(double temp);
    static uint8_t speedCode(bool fixedMode, double temp);

    // Called on the fan thread after each pass's report, before its pause (tests).
    std::function<void()> passDone;

private:
    double hottestModule() const;

    IKavriDeviceManager& m_device;
    const Scpi_Kavrix* m_link;
    const std::chrono::microseconds m_period;
    std::atomic<bool> m_run{false};
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseWake;
    std::thread m_thread;
};

}  // namespace OrvakElec::Kavri
