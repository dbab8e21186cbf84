/*
 * Drives the cooling fan from a background thread. Each pass reads the hottest module temperature
 * over the SCPI link and sends a speed code over the SPI handler while holding that handler's
 * mutex. It then records the fan built-in test result and sleeps for the period, or until stop
 * clears the run flag. start and stop may be called repeatedly. stop joins the thread, and the
 * destructor calls stop, so the thread ends before the object goes.
 */
#include "instrument_sdk/FanController.h"

#include "BITManager.h"
#include "instrument_sdk/KavriDebug.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "instrument_sdk/SpiMultiplexer.h"

#include <string>

namespace OrvakElec::Kavri {

FanController::FanController(IKavriDeviceManager& device, const Scpi_Kavrix* link, std::chrono::microseconds period)
    : m_device(device), m_link(link), m_period(period)
{}

FanController::~FanController()
{
    stop();
}

void FanController::start()
{
    // Already running: a second start does nothing.
    if (m_run && m_thread.joinable()) return;
    // A thread that ended on a cleared flag is joined before the next one starts.
    if (m_thread.joinable()) m_thread.join();
    setRunning(true);
    m_thread = std::thread([this] { fanController(); });
}

void FanController::stop()
{
    setRunning(false);
    if (m_thread.joinable()) m_thread.join();
}

void FanController::setRunning(bool run)
{
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_run = run;
    }
    // Only a stop needs to wake a sleeping pass. The flag is written under the lock first, so the
    // woken wait sees m_run false.
    if (!run) m_pauseWake.notify_all();
}

double FanController::hottestModule() const
{
    return m_link ? m_link->getTempMaxKavrix() : HIGH_TEMP;
}

uint8_t FanController::speedCode(bool fixedMode, double temp)
{
    // Fixed-PWM mode ignores the temperature. Otherwise: below 48 is cool, 48 up to below 58 is
    // warm, and 58 and above is hot; e.g. 52.5 gives kWarmCode.
    if (fixedMode) return kFixedCode;
    if (temp < 48.0) return kCoolCode;
    if (temp < 58.0) return kWarmCode;
    return kHotCode;
}

int FanController::fanSpeed(double temp)
{
    KavriDebug::Log("KavriBenchtopDevice::fanSpeed start", true);
    IDeviceConnectionHandler* handler = m_device.GetSPIhandler();
    if (!handler) return -1;
    uint32_t lastChannel = 0;
    m_device.GetSelectChannel(lastChannel);
    // The mux moves to the fan channel for one three-byte frame and is then restored, so the
    // handler must not be shared meanwhile. The loop holds handler->mtx around this call.
    m_device.SetSelectChannel(spi_mux::kFanSpeedChannel);
    const uint8_t frame[3] = {0x00, 0x00, speedCode(m_device.fixedPwmFan, temp)};
    uint8_t received[3] = {};
    const int err = handler->DataTransfer(frame, received, sizeof frame);
    m_device.SetSelectChannel(lastChannel);
    return err;
}

void FanController::fanController()
{
    int errCount = 0;
    while (m_run) {
        const double maxTemp = hottestModule();
        KavriDebug::Log("Temperature: " + std::to_string(maxTemp), true);
        int err = -1;
        if (IDeviceConnectionHandler* handler = m_device.GetSPIhandler()) {
            std::lock_guard<std::mutex> lock(handler->mtx);
            err = fanSpeed(maxTemp);
        }
        if (BITManager* bit = m_device.m_bitManager) {
            // This pass's outcome shows at the next pass.
            bit->setTestResult(CBIT, FAN_TEST, errCount >= ERR_COUNT ? BIT_FAIL : BIT_PASS, 0);
            // errCount stays between 0 and ERR_COUNT: each failure adds one and each success takes
            // one off. FAN_TEST therefore reads BIT_FAIL only once failures lead successes by
            // ERR_COUNT.
            if (err == 0 && errCount > 0)
                --errCount;
            else if (err != 0 && errCount < ERR_COUNT)
                ++errCount;
        }
        if (passDone) passDone();
        std::unique_lock<std::mutex> lock(m_pauseMutex);
        // The predicate lets stop end the sleep at once instead of after a full period.
        m_pauseWake.wait_for(lock, m_period, [this] { return !m_run; });
    }
}

}  // namespace OrvakElec::Kavri
