/*
 * Runs the Qtw4000 family. The constructor drives the shared startup with the description from
 * family(), and InitHW resets the I2C bus line and sets up three GPIO expanders, the battery
 * charger and the battery. The family's startThreads hook builds and starts a FanController and,
 * when batteryOn is set, a charger thread. RF output lines are switched per channel on expander 0
 * through ledArry, under the connection's mutex because the channel is read from the connection.
 * The destructor stops the board threads through m_parts.release.
 */
#include "instrument_sdk/KavriQtw4000Device.h"

#include "instrument_sdk/BoardChips.h"
#include "instrument_sdk/ExpanderBoard.h"
#include "instrument_sdk/FamilyQueries.h"
#include "instrument_sdk/KavriConnQtw4000.h"
#include "instrument_sdk/Scpi_Kavrix.h"

#include "sim_env/sim_env.h"
#include "sim_env/test_seam.h"
#include "wiringPi.h"
#include "wiringpi/i2c_fd.h"

#include <syslog.h>

#include <chrono>
#include <iterator>
#include <mutex>
#include <thread>

namespace OrvakElec::Kavri {

namespace {

constexpr uint8_t KEYPAD_RESET = 0x04;  // expander 0 port B
constexpr uint8_t kLeds = 0x78;         // expander 0 port B: LED1..LED4
constexpr uint8_t USB_RST = 0x04;       // expander 1 port A
constexpr uint8_t BTN_INT_TO_CPU = expander_board::BTN_INT_TO_CPU;

// The RF output line of each channel, by channel - 1.
struct ledArr_t {
    uint8_t port;
    uint8_t mask;
};
// Has a single entry, so switchRfLine accepts only channel 1 whatever numDevices holds.
constexpr ledArr_t ledArry[] = {{MCP23017_GPIOA, KavriQtw4000Device::PWR_OK_KAVRI_1}};

}  // namespace

// m_fan is built here, so stopBoardThreads and the fan forwarders always have an object, even if
// startup never reaches startThreads.
KavriQtw4000Device::KavriQtw4000Device(const Scpi_Kavrix* link) : m_fan(std::make_unique<FanController>(*this, link))
{
    device_type_product = Qtw4000Device;
    m_modelsTable = g_qtw4000ModelsTable;
}

KavriQtw4000Device::KavriQtw4000Device(const char* log_path, int log_mode) : KavriQtw4000Device()
{
    // Delegated: a failure from here on runs the destructor, which stops what was started.
    runDeviceStartup(*this, family(), m_parts, log_path, log_mode);
}

DeviceFamilyStartup KavriQtw4000Device::family()
{
    DeviceFamilyStartup family{};
    family.className = "KavriQtw4000Device";
    family.productType = Qtw4000Device;
    family.sdkVersion = KAVRI_SDK_VERSION;
    family.modelsTable = g_qtw4000ModelsTable;
    family.defaults = &qtw4000::g_devDefaults;
    family.optionTable = optQtw4000_Tbl;
    family.batteryOption = kBatteryOption;
    family.makeConnection = [] { return std::make_unique<KavriConnQtw4000>(); };
    family.afterModuleLink = [](Scpi_Kavrix& link, int) { link.update_battery_status(-1, 0); };
    // Replaces the constructor's fan controller with one bound to the current Scpi_Kavrix
    // instance; the assignment destroys the previous controller. The run flag is set before the
    // charger thread starts, so its loop is entered.
    family.startThreads = [this] {
        fixedPwmFan = false;
        m_fan = std::make_unique<FanController>(*this, Scpi_Kavrix::getInstance());
        m_fan->start();
        if (batteryOn) {
            m_runChargerThread = true;
            m_chargerThread = std::thread([this] { ChargeMonitor(); });
        }
    };
    return family;
}

KavriQtw4000Device::~KavriQtw4000Device()
{
    m_parts.release(*this, [this] { stopBoardThreads(); });
}

// Stops the charger thread first, then the fan controller. m_fan is never null here, since the
// constructor created it and startThreads only replaces it.
void KavriQtw4000Device::stopBoardThreads()
{
    stopChargerThread();
    m_fan->stop();
}

int KavriQtw4000Device::bit_register()
{
    return registerHostBitTests(*this);
}

void KavriQtw4000Device::RunKbdServer()
{
    expander_board::runKbdServer();
}

void KavriQtw4000Device::stopChargerThread()
{
    m_pauses.stop(m_runChargerThread, m_chargerThread);
}

void KavriQtw4000Device::lock_mutex()
{
    // Without a connection both calls do nothing, so callers get no exclusion until devConnHandler
    // exists. Lock and unlock pair up only if devConnHandler does not change in between.
    if (devConnHandler) devConnHandler->mtx.lock();
}

void KavriQtw4000Device::unlock_mutex()
{
    if (devConnHandler) devConnHandler->mtx.unlock();
}

// Both fan calls forward to m_fan, which the constructor created.
void KavriQtw4000Device::fanController()
{
    m_fan->fanController();
}

int KavriQtw4000Device::fanSpeed(double temp)
{
    return m_fan->fanSpeed(temp);
}

// Pulses I2C_RST_PIN low for 20 ms before any I2C access. Each device that does not open is
// skipped, and InitHW still returns true. An opened expander or charger whose status shows a
// failure after its writes ends InitHW with false.
bool KavriQtw4000Device::InitHW()
{
    wiringPiSetup();
    pinMode(I2C_RST_PIN, OUTPUT);
    digitalWrite(I2C_RST_PIN, LOW);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    digitalWrite(I2C_RST_PIN, HIGH);

    m_batteryIsAlive = false;

    {
        I2CFd expander0(GPIO_EXPANDER0_ADDR);
        if (expander0.isOpen()) {
            // Open-drain interrupt outputs.
            expander0.write8(MCP23017_IOCONA, 0x04);
            expander0.write8(MCP23017_IOCONB, 0x04);
            // Port A lines set in 0x9F are inputs and the rest are outputs, and port B is all
            // outputs. The LEDs are then cleared and KEYPAD_RESET raised through the clear and set
            // masks of modify8.
            expander0.write8(MCP23017_IODIRA, 0x9F);
            expander0.write8(MCP23017_IODIRB, 0x00);
            expander0.modify8(MCP23017_GPIOA, 0, 0);
            expander0.modify8(MCP23017_GPIOB, kLeds, KEYPAD_RESET);
            if (expander0.status != I2C_OK) {
                kavri::syslogMirror(LOG_ERR, "%s: GPIO expander 0x20 initialization failed", "InitHW");
                return false;
            }
        }
    }
    {
        I2CFd expander1(GPIO_EXPANDER1_ADDR);
        if (expander1.isOpen()) {
            expander1.write8(MCP23017_IOCONA, 0x04);
            expander1.write8(MCP23017_IOCONB, 0x04);
            expander1.write8(MCP23017_IODIRA, 0x00);
            expander1.write8(MCP23017_IODIRB, 0xFF);
            // An interrupt while the button line differs from 0.
            expander1.modify8(MCP23017_DEFVALB, BTN_INT_TO_CPU, 0);
            expander1.modify8(MCP23017_INTCONB, 0, BTN_INT_TO_CPU);
            expander1.modify8(MCP23017_GPINTENB, 0, BTN_INT_TO_CPU);
            // USB_RST is raised only after port A has been made all outputs.
            expander1.modify8(MCP23017_GPIOA, 0, USB_RST);
            expander1.modify8(MCP23017_GPIOB, 0, 0);
            if (expander1.status != I2C_OK) {
                kavri::syslogMirror(LOG_ERR, "%s: GPIO expander 0x21 initialization failed", "InitHW");
                return false;
            }
        }
    }
    {
        I2CFd expander2(GPIO_EXPANDER2_ADDR);
        if (expander2.isOpen()) {
            expander2.write8(MCP23017_IOCONA, 0x04);
            expander2.write8(MCP23017_IOCONB, 0x04);
            // Latches before directions: the module enable comes up low.
            expander2.write8(MCP23017_OLATA, 0x00);
            expander2.write8(MCP23017_OLATB, 0x00);
            expander2.write8(MCP23017_IODIRA, 0x7F);
            expander2.write8(MCP23017_IODIRB, 0xFF);
            if (expander2.status != I2C_OK) {
                kavri::syslogMirror(LOG_ERR, "%s: GPIO expander 0x24 initialization failed", "InitHW");
                return false;
            }
            // The settle pause and the SPIEN setup only happen when expander 2 opens; otherwise
            // SPIEN is left as it was.
            std::this_thread::sleep_for(kavri::testSeamMs("EXPANDER_SETTLE", std::chrono::milliseconds(2000)));
            // Nothing else makes the SPI enable an output.
            pinMode(SPIEN_PIN, OUTPUT);
            digitalWrite(SPIEN_PIN, LOW);
        }
    }
    {
        I2CFd charger(BATTERY_CONTOLLER_ADDR);
        if (charger.isOpen()) {
            // Clears LOW_POWER_EN_BIT and WD_TIMR_ADJ, where the portable family sets
            // LOW_POWER_EN_BIT. A failure in any later write also fails the block through the
            // shared status check.
            charger.modify16(LOWPOWERMODE_CTRL, LOW_POWER_EN_BIT | WD_TIMR_ADJ, 0);
            charger.write16(CURLIM_CTRL, 0x7F00);
            charger.write16(CURLIM_ENABLE_REG, 0x0237);
            charger.write16(CHARGE_CUR_REG, 0x0800);
            charger.write16(MIN_VOLT_SYS_REG, 0x3F00);
            if (charger.status != I2C_OK) {
                kavri::syslogMirror(LOG_ERR, "%s: battery controller setup failed", "InitHW");
                return false;
            }
        }
    }
    {
        I2CFd battery(BATTERY_MODULE_ADDR);
        if (battery.isOpen()) {
            m_batteryIsAlive = true;
            // Presence is probed with a write of BATTERY_MODE, not a read, and only its result
            // decides m_batteryIsAlive.
            if (battery.write16(BATTERY_MODE, 0x6081) != I2C_OK) {
                m_batteryIsAlive = false;
                kavri::syslogMirror(LOG_INFO, "%s battery doesn't reply", "InitHW");
            }
        }
    }
    return true;
}

int KavriQtw4000Device::SetTriggerInpImp(OnOff value)
{
    return family_queries::setTriggerImpedance(devConnHandler, value);
}

int KavriQtw4000Device::GetTriggerInpImp(OnOff& value)
{
    return family_queries::getTriggerImpedance(devConnHandler, value);
}

int KavriQtw4000Device::SetRFOutput(OnOff value)
{
    if (!devConnHandler) return ERR_FAILED;
    // The fan thread selects its own channel for a moment, under this mutex.
    std::lock_guard<std::mutex> lock(devConnHandler->mtx);
    // switchRfLine reads the current channel from the connection, so it runs under the same mutex
    // to see a channel that no other thread is changing.
    return switchRfLine(value);
}

int KavriQtw4000Device::SetChannelSwitch(uint32_t channel, ChannelSwitch which, OnOff state)
{
    // Only the RF output switch is acted on; any other switch returns ERR_OK without touching
    // hardware. switchRfLine then runs through withChannel for the requested channel.
    if (which != ChannelSwitch::RFOutput) return ERR_OK;
    if (!devConnHandler) return ERR_FAILED;
    return withChannel(channel, [&] { return switchRfLine(state); });
}

// Callers must already have checked devConnHandler, which is dereferenced without a test, and must
// hold its mutex. ch starts at 1 in case GetCommChannel leaves it unset, and it must lie within
// 1..numDevices and within ledArry. With the single entry, channel 2 returns ERR_FAILED before any
// I2C access. On sets the line's mask and Off clears it.
int KavriQtw4000Device::switchRfLine(OnOff value)
{
    EEPROM_DEVICE_SETTINGS* settings = pPersistentData ? pPersistentData->getSettings() : nullptr;
    if (!settings) return ERR_FAILED;
    uint32_t ch = 1;
    devConnHandler->GetCommChannel(ch);
    if (ch < 1 || ch > settings->numDevices || ch > std::size(ledArry)) return ERR_FAILED;
    const ledArr_t& line = ledArry[ch - 1];

    I2CFd expander0(GPIO_EXPANDER0_ADDR);
    if (!expander0.isOpen()) return ERR_FAILED;
    expander0.modify8(line.port, value == On ? 0 : line.mask, value == On ? line.mask : 0);
    if (expander0.status != I2C_OK) {
        kavri::syslogMirror(LOG_ERR, "%s: failed to set RF output for channel %u", "SetRFOutput", ch);
        return ERR_FAILED;
    }
    return ERR_OK;
}

int KavriQtw4000Device::GetHardware(uint8_t* value)
{
    return family_queries::hardwareVersion(qtw4000::g_devDefaults, value);
}

int KavriQtw4000Device::GetOption(uint8_t* buff, size_t length)
{
    return family_queries::optionText(pPersistentData, optQtw4000_Tbl, buff, length);
}

int KavriQtw4000Device::GetOptionsTable(void** optTable, size_t* tblSize)
{
    return family_queries::optionsTable(optQtw4000_Tbl, optTable, tblSize);
}

int KavriQtw4000Device::GetOptionsTable(void*& table, size_t* size)
{
    return GetOptionsTable(&table, size);
}

int KavriQtw4000Device::GetBatteryCharge(uint16_t& percentage)
{
    return family_queries::batteryCharge(batteryOn, percentage);
}

bool KavriQtw4000Device::SetupPowerButtonIrq(void (*handler)())
{
    return expander_board::setupPowerButtonIrq(handler);
}

void KavriQtw4000Device::WaitPowerButtonRelease()
{
    expander_board::waitPowerButtonRelease();
}

// Works like the portable monitor but reports the raw state of charge, reads no voltage and
// switches no module power. soc is kept across passes, yet it is only reported after a pass whose
// transfers all succeeded.
void KavriQtw4000Device::ChargeMonitor(const BoardMonitor& monitor)
{
    using Pause = BoardMonitor::Pause;
    const auto report = monitor.batteryStatus ? monitor.batteryStatus : [](int percent, int state) {
        if (Scpi_Kavrix* link = Scpi_Kavrix::getInstance()) link->update_battery_status(percent, state);
    };
    const auto pause = [&](std::chrono::milliseconds period, Pause kind) {
        m_pauses.pause(m_runChargerThread, period);
        if (monitor.paused) monitor.paused(kind);
    };
    uint16_t soc = 0;
    int errors = 0;
    while (m_runChargerThread) {
        uint16_t current = 0;
        bool ok = false;
        {
            // A default unique_lock owns no mutex. It is reassigned to lock mtx only when a
            // connection exists, and it unlocks at the end of the block either way.
            std::unique_lock<std::mutex> lock;
            if (devConnHandler) lock = std::unique_lock<std::mutex>(devConnHandler->mtx);
            I2CFd charger(BATTERY_CONTOLLER_ADDR);
            I2CFd battery(BATTERY_MODULE_ADDR);
            charger.write16(CURLIM_CTRL, 0x7F00);
            battery.read16(REL_STATE_OF_CHARGE, soc);
            battery.read16(CHARGE_CURRENT, current);
            ok = charger.status == I2C_OK && battery.status == I2C_OK;
        }
        const int16_t signedCurrent = static_cast<int16_t>(current);
        const int state = signedCurrent > 0 ? 1 : signedCurrent < 0 ? -1 : 0;
        if (ok) {
            errors = 0;
            kavri::syslogMirror(LOG_INFO, "Battery: %u%% status: %d", unsigned(soc), state);
            report(soc, state);
        } else if (errors++ < I2C_MAX_RETRY) {
            pause(monitor.busRetry, Pause::BusRetry);
            continue;
        } else {
            errors = 0;
            kavri::syslogMirror(LOG_INFO, "%s: Battery access failed", "ChargeMonitor");
        }
        pause(monitor.pass, Pause::Pass);
    }
}

}  // namespace OrvakElec::Kavri
