// FpgaControl: the temperature watch. A thread of the controller reads the module temperature
// once a period, writes the output again when the temperature has drifted from the one it was
// written at, and raises and clears the over-temperature state with a hysteresis, reported as
// the built-in test "Temperature".
#include "bsp/fpga_control.h"

#include "bsp_log.h"
#include "commands/self_test_report.h"
#include "controller/core_registers.h"
#include "output/power_registers.h"

#include <BITManager.h>

#include <cmath>
#include <system_error>

namespace {
const char* const kLogSource = "fpga_control";
const char* const kTemperatureTest = "Temperature";
constexpr float kOverHeatingOn = 65.0f;   // degrees Celsius, reached or passed
constexpr float kOverHeatingOff = 62.0f;  // degrees Celsius, fallen below
constexpr int kOverHeatingCode = 5;

BITManager& bitManager()
{
    return *BITManager::getInstance(CBIT_PERIOD);
}
}  // namespace

void FpgaControl::startTemperatureWatch()
{
    registerBitTestOnce(bitManager(), BIT_TYPE_IBIT, kTemperatureTest, this);
    if (m_tempWatchPeriod <= 0) {
        BSP_LOG(LogLevel_INFO, "temperature watch off: period %d s", m_tempWatchPeriod);
        return;
    }
    // Nothing has been written at any temperature yet: the one at start is the reference, so
    // a module that is simply warm rewrites nothing.
    const float start = readTemperatureSensor();
    {
        std::lock_guard<std::mutex> lock(m_tempMutex);
        m_pwrTemp = start;
    }
    m_tempWatchOn = true;
    temperatureWatchPass();
    try {
        m_tempThread = std::thread(&FpgaControl::temperature_watch, this);
    } catch (const std::system_error& e) {
        m_tempWatchOn = false;
        BSP_LOG(LogLevel_ERROR, "cannot start the temperature watch: %s", e.what());
    }
}

void FpgaControl::stopTemperatureWatch()
{
    {
        std::lock_guard<std::mutex> lock(m_tempMutex);
        m_tempWatchOn = false;
    }
    m_tempWake.notify_all();
    if (m_tempThread.joinable()) m_tempThread.join();
}

void FpgaControl::temperature_watch()
{
    const std::chrono::seconds period(m_tempWatchPeriod);
    std::unique_lock<std::mutex> lock(m_tempMutex);
    // The stop wakes the wait at once.
    while (!m_tempWake.wait_for(lock, period, [this] { return !m_tempWatchOn; })) {
        lock.unlock();
        temperatureWatchPass();
        lock.lock();
    }
}

bool FpgaControl::temperatureWatchPeriodForTests()
{
    if (!m_tempWatchOn) return false;
    temperatureWatchPass();
    return true;
}

void FpgaControl::temperatureWatchPass()
{
    const float celsius = readTemperatureSensor();
    // Under a modulation its own set-up owns the level.
    if (m_modTracker == 0) {
        std::lock_guard<bsp::OwnerLock> level(m_powerLock);
        float reference = 0.0f;
        {
            std::lock_guard<std::mutex> lock(m_tempMutex);
            reference = m_pwrTemp;
        }
        // A failed write keeps the old reference, so the next period tries again.
        if (std::fabs(reference - celsius) >= m_tempDiff) {
            const uint32_t lists = m_listTracker;
            BSP_LOG(LogLevel_DEBUG, "temperature %f drifted from %f: writing the output again (lists 0x%x)", celsius,
                    reference, lists);
            if (lists == 0)
                setPower(m_curPower);
            else if (lists & LIST_FREQ_ALL)
                freqListWrite();
            else if (lists & LIST_PATT_ALL)
                pulsePatternWrite();
        }
    }
    if (celsius >= kOverHeatingOn) {
        if (!m_overHeating) applyOverHeating(true);
        bitManager().setTestResult(BIT_TYPE_IBIT, kTemperatureTest, BIT_FAIL, kOverHeatingCode);
    } else if (celsius < kOverHeatingOff) {
        if (m_overHeating) applyOverHeating(false);
        bitManager().setTestResult(BIT_TYPE_IBIT, kTemperatureTest, BIT_PASS, 0);
    }
}

void FpgaControl::applyOverHeating(bool on)
{
    std::lock_guard<bsp::OwnerLock> level(m_powerLock);
    m_overHeating = on;
    BSP_LOG(on ? LogLevel_WARN : LogLevel_INFO, "over-temperature %s: amplifiers %s", on ? "set" : "cleared",
            on ? "off" : "on");
    // The amplifiers follow now, not at the next level change.
    if (m_pathBand != TopLvlBand_NotSet)
        setPowerPath(m_pathBand, m_pathPage);
    else if (on && m_spiMaster)
        m_spiMaster->rmw(fpga_reg::RF_PATH, fpga_reg::RF_PATH_AMPLIFIERS, 0);
    // A running list carries an amplifier word of its own.
    if (m_listTracker & LIST_FREQ_ALL) freqListWrite();
}

void FpgaControl::noteLevelTemperature()
{
    std::lock_guard<std::mutex> lock(m_tempMutex);
    m_pwrTemp = m_periodTemp;
}
