// What the board threads of the portable and second-line models read, tell and wait, and the
// pauses between their passes, which a stop cuts short.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace OrvakElec::Kavri {

// A failing battery is tried I2C_MAX_RETRY more times, I2C_RETRY_DELAY_US apart.
constexpr int I2C_MAX_RETRY = 5;
constexpr int I2C_RETRY_DELAY_US = 100000;

// What the fan and battery threads read, tell and wait. Empty sources mean the module link
// (Scpi_Kavrix): its hottest module and its battery status in the channel records. A test
// gives its own, zero periods and an observer, and runs passes without waiting.
struct BoardMonitor {
    enum class Pause {
        Pass,           // after a pass (5 s)
        FailedFanPass,  // after a failed fan pass (1 s)
        BusRetry        // before a quick battery retry (100 ms)
    };
    std::function<double()> temperature;
    std::function<void(int shownPercent, int chargeState)> batteryStatus;
    std::chrono::milliseconds pass{5000};
    std::chrono::milliseconds failedFanPass{1000};
    std::chrono::milliseconds busRetry{I2C_RETRY_DELAY_US / 1000};
    // Called after each pause, on the thread that paused.
    std::function<void(Pause)> paused;
};

class PauseGate final {
public:
    // Waits `period` unless `run` is cleared meanwhile through stop().
    void pause(const std::atomic<bool>& run, std::chrono::milliseconds period);
    // Clears the flag, wakes a pause in progress and joins the thread.
    void stop(std::atomic<bool>& run, std::thread& thread);

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

}  // namespace OrvakElec::Kavri
