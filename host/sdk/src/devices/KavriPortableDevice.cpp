/*
 * Runs the portable family of the instrument. The constructor drives the shared startup with the
 * description from family(), and InitHW sets up the GPIO pins, the battery charger and the GPIO
 * expander, then probes the battery. The family's startThreads hook starts a fan thread and, when
 * batteryOn is set, a charger thread. The fan thread switches a fan pair by temperature with
 * hysteresis, and the charger thread reports battery charge and switches the module enable line at
 * thresholds. Public calls and both threads share deviceMutex, and the destructor or a failed
 * constructor stops the threads through m_parts.release.
 */
#include "instrument_sdk/KavriPortableDevice.h"

#include "BITManager.h"
#include "instrument_sdk/FamilyQueries.h"
#include "instrument_sdk/KavriConnPortable.h"
#include "instrument_sdk/Scpi_Kavrix.h"

#include "sim_env/sim_env.h"
#include "sim_env/test_seam.h"
#include "wiringPi.h"
#include "wiringpi/i2c_fd.h"

#include <syslog.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace OrvakElec::Kavri {

// Sets only the product type and models table. No startup runs and no board threads are started by
// this constructor.
KavriPortableDevice::KavriPortableDevice()
{
    device_type_product = PortableDevice;
    m_modelsTable = g_portableModelsTable;
}

KavriPortableDevice::KavriPortableDevice(const char* log_path, int log_mode)
{
    // C++ runs no destructor for an object whose constructor throws, so the catch below must do
    // the destructor's release itself before rethrowing the original exception.
    try {
        runDeviceStartup(*this, family(), m_parts, log_path, log_mode);
    } catch (...) {
        // Threads started before the failure must not outlive the object.
        m_parts.release(*this, [this] { stopBoardThreads(); });
        throw;
    }
}

// Builds the startup description for this family. startThreads captures this, so the returned
// value must not be used after the object is gone.
DeviceFamilyStartup KavriPortableDevice::family()
{
    DeviceFamilyStartup family{};
    family.className = "KavriPortableDevice";
    family.productType = PortableDevice;
    family.sdkVersion = KAVRI_SDK_VERSION;
    family.modelsTable = g_portableModelsTable;
    family.defaults = &portable::g_devDefaults;
    family.optionTable = optPortable_Tbl;
    family.batteryOption = kPortableBatteryOption;
    family.makeConnection = [] { return std::make_unique<KavriConnPortable>(); };
    family.afterModuleLink = [](Scpi_Kavrix& link, int) { link.update_battery_status(-1, 0); };
    family.startThreads = [this] { startBoardThreads(); };
    return family;
}

int KavriPortableDevice::bit_register()
{
    return registerHostBitTests(*this);
}

// lock_mutex and unlock_mutex both go through deviceMutex, so they pair up only while
// devConnHandler stays the same between the two calls.
void KavriPortableDevice::lock_mutex()
{
    deviceMutex().lock();
}

void KavriPortableDevice::unlock_mutex()
{
    deviceMutex().unlock();
}

int KavriPortableDevice::GetOptionsTable(void** optTable, size_t* tblSize)
{
    return family_queries::optionsTable(optPortable_Tbl, optTable, tblSize);
}

// Forwards to the pointer overload with the address of table, so the table pointer is written
// straight into the caller's variable.
int KavriPortableDevice::GetOptionsTable(void*& table, size_t* size)
{
    return GetOptionsTable(&table, size);
}

int KavriPortableDevice::GetOption(uint8_t* buff, size_t length)
{
    return family_queries::optionText(pPersistentData, optPortable_Tbl, buff, length);
}

int KavriPortableDevice::GetHardware(uint8_t* value)
{
    return family_queries::hardwareVersion(portable::g_devDefaults, value);
}

int KavriPortableDevice::SetTriggerSource(TriggerSource value)
{
    // Without a connection there is nothing to program, so ERR_FAILED is returned. Otherwise the
    // enum is narrowed to uint8_t and passed on, and ERR_OK is returned without checking any
    // result.
    if (!devConnHandler) return ERR_FAILED;
    devConnHandler->setTrgSrc(static_cast<uint8_t>(value));
    return ERR_OK;
}

int KavriPortableDevice::SetTriggerInpImp(OnOff value)
{
    return family_queries::setTriggerImpedance(devConnHandler, value);
}

int KavriPortableDevice::GetTriggerInpImp(OnOff& value)
{
    return family_queries::getTriggerImpedance(devConnHandler, value);
}

// Does nothing for this family and returns at once.
void KavriPortableDevice::RunKbdServer() {}

namespace {

// Between kFansStopBelow and kFansRunFrom the fan loop changes no bit, so the pair keeps its last
// state. At 53 degrees the bits stay cleared if the last decisive reading was 54 or more, and stay
// set if it was below 52.
constexpr uint8_t kFanPair = MCP_IO_FAN2_EN | MCP_IO_FAN3_EN;
constexpr double kFansRunFrom = 54.0;
constexpr double kFansStopBelow = 52.0;

// Charge at or below the safe level shows 0, a full battery 100; single precision, truncated.
int16_t shownPercent(uint16_t chargePercent)
{
    // The max with 0 keeps readings below P_SAFE from going negative. For example, were P_SAFE 10,
    // a charge of 55 gives 45 / 90 * 100 = 50, and a charge of 14 gives 4.44, shown as 4.
    const float usable = float(std::max(0, int(chargePercent) - P_SAFE));
    return static_cast<int16_t>(static_cast<int32_t>(usable / float(100 - P_SAFE) * 100.0f));
}

}  // namespace

KavriPortableDevice::~KavriPortableDevice()
{
    // Same release as a failed constructor: m_parts.release is given stopBoardThreads to end the
    // fan and charger threads.
    m_parts.release(*this, [this] { stopBoardThreads(); });
}

// Stops the charger thread first, then the fan thread. The charger thread only exists when
// batteryOn was set at start, so its stop is also reached when it never ran.
void KavriPortableDevice::stopBoardThreads()
{
    stopThread(m_runChargerThread, m_chargerThread);
    stopThread(m_runFanThread, m_fanThread);
}

std::mutex& KavriPortableDevice::deviceMutex()
{
    // Until devConnHandler is set, callers and board threads serialize on the object's own mutex.
    // Once it is set, they share the connection's mutex with the connection's other users.
    return devConnHandler ? devConnHandler->mtx : m_ownMutex;
}

void KavriPortableDevice::pause(const std::atomic<bool>& run, std::chrono::milliseconds period,
                                const BoardMonitor& monitor, BoardMonitor::Pause kind)
{
    // After the wait in m_pauses, the optional paused hook learns which kind of pause it was; an
    // empty hook is skipped.
    m_pauses.pause(run, period);
    if (monitor.paused) monitor.paused(kind);
}

void KavriPortableDevice::stopThread(std::atomic<bool>& run, std::thread& thread)
{
    m_pauses.stop(run, thread);
}

// Each I2C device that does not open is skipped without error. InitHW returns false only when an
// opened charger or expander reports a failed transfer; a silent battery only clears
// m_batteryIsAlive.
bool KavriPortableDevice::InitHW()
{
    wiringPiSetup();
    pinMode(USB_INT_PIN, INPUT);
    pinMode(I2C_RST_PIN, OUTPUT);
    pinMode(SPIEN_PIN, OUTPUT);
    // SPIEN is held high through the expander setup and is driven low only after the settle pause
    // below. If the expander does not open, SPIEN stays high.
    digitalWrite(SPIEN_PIN, HIGH);
    pinMode(EEPROM_CS, OUTPUT);
    pinMode(SPI_CS, OUTPUT);
    digitalWrite(EEPROM_CS, HIGH);
    digitalWrite(SPI_CS, HIGH);
    digitalWrite(I2C_RST_PIN, HIGH);
    pinMode(BTN_INT_CPU_PIN, INPUT);
    pinMode(BTN_KILL_CPU_PIN, OUTPUT);
    digitalWrite(BTN_KILL_CPU_PIN, HIGH);

    m_batteryIsAlive = false;

    I2CFd charger(BATTERY_CONTOLLER_ADDR);
    if (charger.isOpen()) {
        charger.modify16(LOWPOWERMODE_CTRL, 0, LOW_POWER_EN_BIT);
        charger.write16(CURLIM_CTRL, 0x7F00);
        charger.write16(CHARGE_CUR_REG, 0x0800);
        charger.write16(CURLIM_ENABLE_REG, 0x0237);
        charger.write16(LOWPOWERMODE_CTRL, 0x860E);
        // The status is checked once after all five writes. It stays set after a failed transfer,
        // so any one failing write ends InitHW with false.
        if (charger.status != I2C_OK) {
            kavri::syslogMirror(LOG_ERR, "%s: battery controller setup failed", __func__);
            return false;
        }
    }

    I2CFd expander(GPIO_EXPANDER1_ADDR);
    if (expander.isOpen()) {
        expander.write8(MCP23017_IOCONA, 0x00);
        expander.write8(MCP23017_IOCONB, 0x00);
        expander.write8(MCP23017_OLATA, MCP_IO_KAVRI_EN);
        expander.write8(MCP23017_OLATB, MCP_IO_USB_HUB_RSTn | MCP_IO_USB_RST);
        expander.write8(MCP23017_IODIRA, MCP_IO_TILT_INT1 | MCP_IO_TILT_INT2);
        expander.write8(MCP23017_IODIRB, 0xF8);
        if (expander.status != I2C_OK) {
            kavri::syslogMirror(LOG_ERR, "%s: GPIO expander initialization failed", __func__);
            return false;
        }
        // The pause is 2000 ms unless testSeamMs returns another period for EXPANDER_SETTLE.
        std::this_thread::sleep_for(kavri::testSeamMs("EXPANDER_SETTLE", std::chrono::milliseconds(2000)));
        digitalWrite(SPIEN_PIN, LOW);
    }

    I2CFd battery(BATTERY_MODULE_ADDR);
    if (battery.isOpen()) {
        m_batteryIsAlive = true;
        uint16_t percent = 0;
        // The read serves only as a presence probe: the value is discarded, and only the transfer
        // result decides m_batteryIsAlive.
        if (battery.read16(REL_STATE_OF_CHARGE, percent) != I2C_OK) {
            m_batteryIsAlive = false;
            kavri::syslogMirror(LOG_INFO, "%s battery doesn't reply", __func__);
        }
    }
    return true;
}

// Holds deviceMutex for the whole expander access, so the access cannot interleave with the fan or
// charger threads. On passes MCP_IO_KAVRI_EN as the set mask and off passes it as the clear mask.
// The I2C status is returned so that ChargeMonitor records the new state only on I2C_OK.
int KavriPortableDevice::turn_kavrix_on(bool on)
{
    std::lock_guard<std::mutex> lock(deviceMutex());
    I2CFd expander(GPIO_EXPANDER1_ADDR);
    // Nothing was switched, so the caller must not take the module's power as changed.
    if (!expander.isOpen()) return I2C_ERR;
    expander.modify8(MCP23017_OLATA, on ? 0 : MCP_IO_KAVRI_EN, on ? MCP_IO_KAVRI_EN : 0);
    if (expander.status != I2C_OK)
        kavri::syslogMirror(LOG_ERR, "%s: failed to turn kavri %s", __func__, on ? "on" : "off");
    return expander.status;
}

// Runs until m_runFanThread is cleared, and the connection argument is unused. The expander is
// opened once for the whole thread, so if it does not open the thread ends at once and no fan BIT
// result is ever written.
void KavriPortableDevice::fan_control(IDeviceConnectionHandler*, const BoardMonitor& monitor)
{
    I2CFd expander(GPIO_EXPANDER1_ADDR);
    if (!expander.isOpen()) {
        kavri::syslogMirror(LOG_ERR, "%s: failed to open i2c, addr: %xh", __func__, GPIO_EXPANDER1_ADDR);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(deviceMutex());
        expander.modify8(MCP23017_GPIOA, MCP_IO_FAN1_EN | MCP_IO_FAN4_EN, kFanPair);
    }
    // The status stays set, so the first pass counts this failure.
    if (expander.status != I2C_OK) kavri::syslogMirror(LOG_ERR, "%s: failed to take fans out of reset", __func__);

    // A temperature hook in the monitor replaces the reading from the Scpi_Kavrix instance.
    const auto temperature =
        monitor.temperature ? monitor.temperature : [] { return Scpi_Kavrix::getInstance()->getTempMaxKavrix(); };
    int errors = 0;
    while (m_runFanThread) {
        const double degrees = temperature();
        uint8_t clear = 0;
        uint8_t set = 0;
        // fixedPwmFan forces the hot branch whatever the reading.
        if (fixedPwmFan || degrees >= kFansRunFrom)
            clear = kFanPair;
        else if (degrees < kFansStopBelow)
            set = kFanPair;
        {
            std::lock_guard<std::mutex> lock(deviceMutex());
            expander.modify8(MCP23017_GPIOA, clear, set);
        }
        // The result is written before this pass's status is checked, so it reflects earlier
        // passes. errors is capped at ERR_COUNT and drops by one per good pass. For example, were
        // ERR_COUNT 3, the fourth pass after three failures reports FAIL; one good pass then
        // lowers errors to 2, and the next report is PASS.
        if (m_bitManager) m_bitManager->setTestResult(CBIT, FAN_TEST, errors > ERR_COUNT - 1 ? BIT_FAIL : BIT_PASS, 0);
        if (expander.status != I2C_OK) {
            pause(m_runFanThread, monitor.failedFanPass, monitor, BoardMonitor::Pause::FailedFanPass);
            if (errors < ERR_COUNT) ++errors;
            // Cleared so the next pass's check sees only that pass's transfer. The continue skips
            // the normal pass pause, and the failed-pass pause above takes its place.
            expander.status = I2C_OK;
            continue;
        }
        if (errors > 0) --errors;
        pause(m_runFanThread, monitor.pass, monitor, BoardMonitor::Pause::Pass);
    }
}

// Each pass opens the charger and battery afresh under deviceMutex, rewrites the charger current
// limit, and reads charge, current and voltage. ok needs both devices' statuses to be clear after
// all the transfers.
void KavriPortableDevice::ChargeMonitor(const BoardMonitor& monitor)
{
    const auto report = monitor.batteryStatus ? monitor.batteryStatus : [](int percent, int state) {
        Scpi_Kavrix::getInstance()->update_battery_status(percent, state);
    };
    int quickRetries = 0;
    while (m_runChargerThread) {
        uint16_t chargePercent = 0;
        uint16_t current = 0;
        uint16_t millivolts = 0;
        bool ok = false;
        {
            std::lock_guard<std::mutex> lock(deviceMutex());
            I2CFd charger(BATTERY_CONTOLLER_ADDR);
            I2CFd battery(BATTERY_MODULE_ADDR);
            charger.write16(CURLIM_CTRL, 0x7F00);
            battery.read16(REL_STATE_OF_CHARGE, chargePercent);
            battery.read16(CHARGE_CURRENT, current);
            battery.read16(BATTERY_VOLTAGE, millivolts);
            ok = charger.status == I2C_OK && battery.status == I2C_OK;
        }
        const int16_t shown = shownPercent(chargePercent);
        // The current register is read as two's complement: 0xFFF6 becomes -10 and gives state -1,
        // 0x000A gives 1, and 0 gives 0. Voltage is logged the same way, so 7400 shows as 7.400.
        const int16_t signedCurrent = static_cast<int16_t>(current);
        const int state = signedCurrent > 0 ? 1 : signedCurrent < 0 ? -1 : 0;

        if (ok) {
            quickRetries = 0;
            kavri::syslogMirror(LOG_INFO, "Battery:%u%% status:%d volt:%.3f", unsigned(chargePercent), state,
                                static_cast<int16_t>(millivolts) / 1000.0);
            report(shown, state);
            // Module power follows the shown percent with a dead band: it is switched off at 0 and
            // back on only at P_DEBOUNCE or more, so a reading in between changes nothing.
            // kavrix_on changes only on a successful switch, so a failed switch is tried again on
            // the next good pass.
            if (shown == 0 && kavrix_on) {
                if (turn_kavrix_on(false) == I2C_OK) kavrix_on = false;
            } else if (shown >= P_DEBOUNCE && !kavrix_on) {
                if (turn_kavrix_on(true) == I2C_OK) kavrix_on = true;
            }
        } else if (quickRetries++ < I2C_MAX_RETRY) {
            pause(m_runChargerThread, monitor.busRetry, monitor, BoardMonitor::Pause::BusRetry);
            continue;
        } else {
            quickRetries = 0;
            kavri::syslogMirror(LOG_INFO, "%s: Battery access failed", __func__);
        }
        pause(m_runChargerThread, monitor.pass, monitor, BoardMonitor::Pause::Pass);
    }
}

// Each run flag is set before its thread starts, so the thread's loop is entered. monitor is
// copied into each lambda, so the threads do not depend on the caller's object. The charger thread
// is started only when batteryOn is set.
void KavriPortableDevice::startBoardThreads(const BoardMonitor& monitor)
{
    fixedPwmFan = false;
    m_runFanThread = true;
    m_fanThread = std::thread([this, monitor] { fan_control(devConnHandler, monitor); });
    if (batteryOn) {
        m_runChargerThread = true;
        m_chargerThread = std::thread([this, monitor] { ChargeMonitor(monitor); });
    }
}

int KavriPortableDevice::GetBatteryCharge(uint16_t& percentage)
{
    return family_queries::batteryCharge(batteryOn, percentage);
}

bool KavriPortableDevice::SetupPowerButtonIrq(void (*handler)())
{
    // The handler runs on each falling edge of BTN_INT_CPU_PIN. A failed registration is logged
    // and returned as false.
    if (wiringPiISR(BTN_INT_CPU_PIN, INT_EDGE_FALLING, handler) < 0) {
        kavri::syslogMirror(LOG_USER | LOG_ERR, "%s: unable to setup ISR on pin %d", __func__, BTN_INT_CPU_PIN);
        return false;
    }
    return true;
}

// Polls every 50 ms while the button line reads low, and returns at once if the line is already
// high. There is no time limit.
void KavriPortableDevice::WaitPowerButtonRelease()
{
    while (digitalRead(BTN_INT_CPU_PIN) == LOW) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace OrvakElec::Kavri
