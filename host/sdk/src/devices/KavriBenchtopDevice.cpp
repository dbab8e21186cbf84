/*
 * Benchtop device family. It brings up the board's GPIO pins, SPI multiplexer and three I2C port
 * expanders, starts the fan controller, and forwards trigger, RF-output and modulation requests to
 * the connection handler. The startup constructor hands family() to runDeviceStartup. Its hooks
 * couple the installed channels and replace the fan controller with one bound to the live SCPI
 * instance. Handler calls go through routed, which holds the handler's mutex for the whole
 * request, so a channel switch and the transfers that follow stay together.
 */
#include "instrument_sdk/KavriBenchtopDevice.h"

#include "instrument_sdk/BoardChips.h"
#include "instrument_sdk/ExpanderBoard.h"
#include "instrument_sdk/FamilyQueries.h"
#include "instrument_sdk/KavriConnBenchtop.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "instrument_sdk/SpiMultiplexer.h"

#include "sim_env/sim_env.h"
#include "sim_env/test_seam.h"
#include "wiringPi.h"
#include "wiringpi/i2c_fd.h"

#include <syslog.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <thread>

namespace OrvakElec::Kavri {

namespace {

constexpr uint8_t KEYPAD_RESET = 0x04;   // expander 0 port B
constexpr uint8_t USB_RST = 0x04;        // expander 1 port A
constexpr uint8_t _5V_CPU_PWRGD = 0x20;  // expander 1 port B
constexpr uint8_t SPI_BUF_EN = 0x08;     // expander 2 port A
constexpr uint8_t KAVRI_SPI_EN = 0x80;   // expander 2 port A
constexpr uint8_t CS_PU = 0x01;          // expander 2 port B
// Expander 1's inputs on port B: the clock detectors, the 5 V good line and the button.
constexpr uint8_t kExpander1InputsB = 0x6E;

// One read-modify-write of the external-modulation reset: the relay-select lines of expander 0
// port B and expander 1 port A.
struct ResetStep {
    // true targets expander 1 port A; false targets expander 0 port B.
    bool expander1;
    uint8_t clear;
    uint8_t set;
};
// InitHW applies these in this order after the expanders are configured, each step as one modify8
// call.
constexpr ResetStep kModulationReset[] = {
    {false, 0x00, 0x88},  // A3, A7 set
    {false, 0xA2, 0x00},  // A3, A1, A5 cleared
    {true, 0x68, 0x00},   // A0, A2, A6 cleared
    {false, 0x00, 0x80},  // A3 set
    {false, 0xA0, 0x00},  // A3, A1 cleared
    {true, 0x00, 0x20},   // A2 set
    {false, 0x80, 0x00},  // A3 cleared
    {false, 0x00, 0x80},  // A3 set
};

// Low, high, low, 300 us apart.
void pulseLoadStrobes()
{
    const int levels[] = {LOW, HIGH, LOW};
    for (size_t i = 0; i < std::size(levels); ++i) {
        // The delay goes only between levels, so the whole pulse takes 600 us.
        if (i > 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
        digitalWrite(KavriBenchtopDevice::SLOAD_DL1, levels[i]);
        digitalWrite(KavriBenchtopDevice::SLOAD_DL2, levels[i]);
    }
}

}  // namespace

// Plain construction makes a fan controller on the given link but does not start it. Startup
// replaces it through family().
KavriBenchtopDevice::KavriBenchtopDevice(const Scpi_Kavrix* link) : m_fan(std::make_unique<FanController>(*this, link))
{
    device_type_product = BenchtopDevice;
    m_modelsTable = g_benchtopModelsTable;
}

KavriBenchtopDevice::KavriBenchtopDevice(const char* log_path, int log_mode) : KavriBenchtopDevice()
{
    // Delegated: a failure from here on runs the destructor, which stops what was started.
    runDeviceStartup(*this, family(), m_parts, log_path, log_mode);
}

DeviceFamilyStartup KavriBenchtopDevice::family()
{
    DeviceFamilyStartup family{};
    family.className = "KavriBenchtopDevice";
    family.productType = BenchtopDevice;
    family.sdkVersion = KAVRI_SDK_VERSION;
    family.modelsTable = g_benchtopModelsTable;
    family.defaults = &benchtop::g_devDefaults;
    family.optionTable = optBenchtop_Tbl;
    family.batteryOption = 0;
    // Each startup gets a fresh benchtop connection handler.
    family.makeConnection = [] { return std::make_unique<KavriConnBenchtop>(); };
    // No battery: the installed channels are coupled with index 0 instead.
    family.afterModuleLink = [this](Scpi_Kavrix&, int channels) { SetTriggerCouple(channels, 0); };
    // Temperature bands are used, not the fixed code. Assigning m_fan destroys the earlier
    // controller, whose destructor stops its thread before the new one starts.
    family.startThreads = [this] {
        fixedPwmFan = false;
        m_fan = std::make_unique<FanController>(*this, Scpi_Kavrix::getInstance());
        m_fan->start();
    };
    return family;
}

KavriBenchtopDevice::~KavriBenchtopDevice()
{
    // Both constructors set m_fan, so the stop hook handed to release can dereference it.
    m_parts.release(*this, [this] { m_fan->stop(); });
}

int KavriBenchtopDevice::bit_register()
{
    return registerHostBitTests(*this);
}

void KavriBenchtopDevice::RunKbdServer()
{
    expander_board::runKbdServer();
}

void KavriBenchtopDevice::lock_mutex()
{
    // Without a handler nothing is locked, and unlock_mutex likewise does nothing.
    if (devConnHandler) devConnHandler->mtx.lock();
}

void KavriBenchtopDevice::unlock_mutex()
{
    if (devConnHandler) devConnHandler->mtx.unlock();
}

void KavriBenchtopDevice::fanController()
{
    // Runs the fan loop on the calling thread; it returns only once the controller's run flag is
    // cleared.
    m_fan->fanController();
}

int KavriBenchtopDevice::fanSpeed(double temp)
{
    // Unlike the loop, this forward does not take the handler's mutex around the transfer.
    return m_fan->fanSpeed(temp);
}

bool KavriBenchtopDevice::InitHW()
{
    wiringPiSetup();
    // All four driven pins become outputs before any of them is written.
    for (int pin : {I2C_RST_PIN, SLOAD_DL1, SLOAD_DL2, spi_mux::SPI_CS_SPI0}) pinMode(pin, OUTPUT);

    // Every multiplexer address from 0 to 3 once, with the enable held low.
    digitalWrite(spi_mux::SPI_CS_SPI0, LOW);
    // For example, address 2 drives A0 low and A1 high, held for 50 ms.
    for (int address = 0; address < 4; ++address) {
        digitalWrite(spi_mux::MUXA0TPIN, address & 1 ? HIGH : LOW);
        digitalWrite(spi_mux::MUXA1TPIN, address & 2 ? HIGH : LOW);
        digitalWrite(spi_mux::MUXA2TPIN, LOW);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    digitalWrite(spi_mux::SPI_CS_SPI0, HIGH);

    // A 20 ms low pulse on I2C_RST_PIN, before the expanders are opened and configured.
    digitalWrite(I2C_RST_PIN, LOW);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    digitalWrite(I2C_RST_PIN, HIGH);

    I2CFd expander0(GPIO_EXPANDER0_ADDR);
    I2CFd expander1(GPIO_EXPANDER1_ADDR);
    I2CFd expander2(GPIO_EXPANDER2_ADDR);

    // An expander that did not open is skipped here. Its absence surfaces only at the modulation
    // reset below, or not at all for expander 2.
    if (expander0.isOpen()) {
        // On the MCP23017, IOCON 0x04 is ODR: the interrupt pins are open-drain.
        expander0.write8(MCP23017_IOCONA, 0x04);
        expander0.write8(MCP23017_IOCONB, 0x04);
        expander0.write8(MCP23017_IODIRA, 0x00);
        expander0.write8(MCP23017_IODIRB, 0x00);
        // With empty masks, modify8 writes port A back as it was read.
        expander0.modify8(MCP23017_GPIOA, 0, 0);
        expander0.modify8(MCP23017_GPIOB, 0, KEYPAD_RESET);
        if (expander0.status != I2C_OK) {
            kavri::syslogMirror(LOG_ERR, "%s: GPIO expander 0x20 initialization failed", "InitHW");
            return false;
        }
    }

    if (expander1.isOpen()) {
        expander1.write8(MCP23017_IOCONA, 0x04);
        // The second write decides: both reach the one configuration register (MIRROR).
        expander1.write8(MCP23017_IOCONB, 0x40);
        expander1.write8(MCP23017_IODIRA, 0x00);
        // 0x6E makes bits 1, 2, 3, 5 and 6 of port B inputs, including the 5 V good line at 0x20.
        expander1.write8(MCP23017_IODIRB, kExpander1InputsB);
        // An interrupt while the 5 V good line differs from 1.
        expander1.modify8(MCP23017_DEFVALB, 0, _5V_CPU_PWRGD);
        expander1.modify8(MCP23017_INTCONB, 0, _5V_CPU_PWRGD);
        // The interrupt is enabled last, after DEFVAL and INTCON have set up the
        // compare-against-default.
        expander1.modify8(MCP23017_GPINTENB, 0, _5V_CPU_PWRGD);
        expander1.modify8(MCP23017_GPIOA, 0, USB_RST);
        expander1.modify8(MCP23017_GPIOB, 0, 0);
        if (expander1.status != I2C_OK) {
            kavri::syslogMirror(LOG_ERR, "%s: GPIO expander 0x21 initialization failed", "InitHW");
            return false;
        }
    }

    if (expander2.isOpen()) {
        expander2.write8(MCP23017_IOCONA, 0x00);
        expander2.write8(MCP23017_IOCONB, 0x00);
        expander2.write8(MCP23017_IODIRA, 0x00);
        expander2.write8(MCP23017_IODIRB, 0x00);
        // SPI_BUF_EN is held low around the load strobes, then set high again before port B is
        // cleared.
        expander2.modify8(MCP23017_GPIOA, SPI_BUF_EN, 0);
        pulseLoadStrobes();
        expander2.modify8(MCP23017_GPIOA, 0, SPI_BUF_EN);
        expander2.write8(MCP23017_GPIOB, 0x00);
        // Waits before KAVRI_SPI_EN goes high. testSeamMs may replace the 3000 ms default under
        // the EXPANDER_SETTLE name.
        std::this_thread::sleep_for(kavri::testSeamMs("EXPANDER_SETTLE", std::chrono::milliseconds(3000)));
        expander2.modify8(MCP23017_GPIOA, 0, KAVRI_SPI_EN);
        expander2.modify8(MCP23017_GPIOB, CS_PU, 0);
        if (expander2.status != I2C_OK) {
            kavri::syslogMirror(LOG_ERR, "%s: GPIO expander 0x24 initialization failed", "InitHW");
            return false;
        }
    }

    // On an expander that did not open these fail too, and so does the whole reset.
    for (const ResetStep& step : kModulationReset) {
        if (step.expander1)
            expander1.modify8(MCP23017_GPIOA, step.clear, step.set);
        else
            expander0.modify8(MCP23017_GPIOB, step.clear, step.set);
    }
    // The reset touches only expanders 0 and 1, so expander 2 is not checked here.
    if (expander0.status != I2C_OK || expander1.status != I2C_OK) {
        kavri::syslogMirror(LOG_ERR, "%s: external modulations reset failed", "InitHW");
        return false;
    }
    return true;
}

template <typename Route>
int KavriBenchtopDevice::routed(Route route)
{
    // With no handler the route never runs. Otherwise the handler's mutex is held for the whole
    // route.
    if (!devConnHandler) return ERR_FAILED;
    std::lock_guard<std::mutex> lock(devConnHandler->mtx);
    return route(*devConnHandler);
}

int KavriBenchtopDevice::SetTriggerCouple(int modulesNo, uint8_t coupling)
{
    return routed([&](IDeviceConnectionHandler& handler) {
        int result = 0;
        // The caller's comm channel is saved and restored after the loop.
        uint32_t curChannel = 1;
        handler.GetCommChannel(curChannel);
        // Visits channels 1 to modulesNo; 3 modules visit 1, 2 and 3, and 0 or fewer visit none.
        // Every channel is tried, and the last failing channel's error is returned.
        for (uint32_t channel = 1; int(channel) <= modulesNo; ++channel) {
            uint32_t selected = channel;
            handler.SetCommChannel(selected);
            if (const int err = handler.setTrgSrc(coupling); err != 0) result = err;
        }
        handler.SetCommChannel(curChannel);
        return result;
    });
}

int KavriBenchtopDevice::SetTriggerSource(TriggerSource value)
{
    // The enum value is passed straight through as the coupling index.
    return routed([&](IDeviceConnectionHandler& handler) { return handler.setTrgSrc(static_cast<uint8_t>(value)); });
}

int KavriBenchtopDevice::SetTriggerInpImp(OnOff value)
{
    return routed([&](IDeviceConnectionHandler& handler) {
        // Any value other than Off counts as on.
        uint32_t imp = value != Off ? 1 : 0;
        return handler.setTrgImp(imp);
    });
}

int KavriBenchtopDevice::GetTriggerInpImp(OnOff& value)
{
    return routed([&](IDeviceConnectionHandler& handler) {
        uint32_t imp = 0;
        const int result = handler.getTrgImp(imp);
        // value is written even when getTrgImp fails.
        value = imp != 0 ? On : Off;
        return result;
    });
}

int KavriBenchtopDevice::SetRFOutput(OnOff value)
{
    return routed([&](IDeviceConnectionHandler& handler) { return handler.SetRFOutput(value == On ? 1 : 0); });
}

int KavriBenchtopDevice::SetChannelSwitch(uint32_t channel, ChannelSwitch which, OnOff state)
{
    // Only the AM switch needs the persistent settings, and they are checked before any channel is
    // selected.
    if (which == ChannelSwitch::AMModulationSource && (!pPersistentData || !pPersistentData->getSettings()))
        return ERR_FAILED;
    const int on = state == On ? 1 : 0;
    return withChannel(channel, [&] {
        switch (which) {
        case ChannelSwitch::RFOutput:
            return devConnHandler->SetRFOutput(on);
        case ChannelSwitch::AMModulationSource:
            // setModSrc indices: 0 is AM, 1 is FM and 2 is pulse, as in the single-channel setters
            // below.
            return devConnHandler->setModSrc(0, static_cast<uint32_t>(on));
        case ChannelSwitch::FMModulationSource:
            return devConnHandler->setModSrc(1, static_cast<uint32_t>(on));
        }
        // A value outside the listed switches gives ERR_FAILED.
        return ERR_FAILED;
    });
}

int KavriBenchtopDevice::SetAMModulationSource(OnOff value)
{
    if (!pPersistentData || !pPersistentData->getSettings()) return ERR_FAILED;
    std::fputs("KavriBenchtopDevice::SetAMModulation started", stdout);
    std::fflush(stdout);
    return routed([&](IDeviceConnectionHandler& handler) { return handler.setModSrc(0, value == On ? 1 : 0); });
}

int KavriBenchtopDevice::SetFMModulationSource(OnOff value)
{
    return routed([&](IDeviceConnectionHandler& handler) { return handler.setModSrc(1, value == On ? 1 : 0); });
}

int KavriBenchtopDevice::SetPulseModulationSource(OnOff value)
{
    return routed([&](IDeviceConnectionHandler& handler) { return handler.setModSrc(2, value == On ? 1 : 0); });
}

int KavriBenchtopDevice::GetHardware(uint8_t* value)
{
    return family_queries::hardwareVersion(benchtop::g_devDefaults, value);
}

int KavriBenchtopDevice::GetOption(uint8_t* buff, size_t length)
{
    return family_queries::optionText(pPersistentData, optBenchtop_Tbl, buff, length);
}

int KavriBenchtopDevice::GetOptionsTable(void** optTable, size_t* tblSize)
{
    return family_queries::optionsTable(optBenchtop_Tbl, optTable, tblSize);
}

int KavriBenchtopDevice::GetOptionsTable(void*& table, size_t* size)
{
    // Forwards the reference's address, so table receives the table pointer. It must be null on
    // entry, or the result is ERR_WRONG_PARAMETERS.
    return GetOptionsTable(&table, size);
}

bool KavriBenchtopDevice::SetupPowerButtonIrq(void (*handler)())
{
    return expander_board::setupPowerButtonIrq(handler);
}

void KavriBenchtopDevice::WaitPowerButtonRelease()
{
    expander_board::waitPowerButtonRelease();
}

}  // namespace OrvakElec::Kavri
