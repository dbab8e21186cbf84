// The second device line's model: one RF module, the bench board's SPI multiplexer with the
// fan-speed device (FanController), its power button and keypad, plus the portable family's
// charger (0x09) and smart battery (0x0B) and an RF output line on expander 0 (0x20). Its
// connection handler (KavriConnQtw4000) routes nothing: trigger coupling and modulation
// sources stay the base's and do nothing.
//
// The charger thread reads the battery under the device mutex (the connection handler's
// `mtx`) and reports its raw charge to the module link; it never switches the module's power.
#pragma once

#include "instrument_sdk/BoardMonitor.h"
#include "instrument_sdk/DeviceFamilies.h"
#include "instrument_sdk/DeviceStartup.h"
#include "instrument_sdk/FanController.h"
#include "instrument_sdk/IKavriDeviceManager.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

namespace OrvakElec::Kavri {

class KavriQtw4000Device : public IKavriDeviceManager {
public:
    // The board's lines (WiringPi numbers) and expanders (7-bit addresses).
    static constexpr int I2C_RST_PIN = 26;
    static constexpr int SPIEN_PIN = 27;
    static constexpr int GPIO_EXPANDER0_ADDR = 0x20;
    static constexpr int GPIO_EXPANDER1_ADDR = 0x21;
    static constexpr int GPIO_EXPANDER2_ADDR = 0x24;
    // Expander 0 port A: channel 1's RF output line.
    static constexpr uint8_t PWR_OK_KAVRI_1 = 0x20;
    // The SDK version the line stores in the settings record.
    static constexpr const char* KAVRI_SDK_VERSION = "1.19.148";
    // The line's option word's battery bit (uOptions_qtw4000_t::bat).
    static constexpr uint16_t kBatteryOption = 1u << 8;

    // The start-up (DeviceStartup.h) with the line's description: the battery flag from bit 8
    // and the bring-up's battery probe, the fan thread, and the charger thread with a battery.
    KavriQtw4000Device(const char* log_path, int log_mode);
    // Stops the maintenance server, then the charger and the fan thread, then frees the
    // connection handler.
    ~KavriQtw4000Device() override;

    bool Initialized() override { return initialized; }
    bool Connected() override { return connected; }
    // The I2C reset pulse, the three expanders, the charger, then the battery probe (which
    // sets m_batteryIsAlive). A chip that does not open is skipped; false (logged) when an
    // expander or the charger fails its set-up, the later chips untouched.
    bool InitHW() override;

    // Kept by the connection handler alone, as on the portable model.
    int SetTriggerInpImp(OnOff value) override;
    int GetTriggerInpImp(OnOff& value) override;
    // The selected channel's RF output line (channel 1 only) under the device mutex. 0; -1
    // with nothing written without settings, for a channel above the installed count or
    // without a line, or when expander 0 does not open; -1 (logged) after a bus failure.
    int SetRFOutput(OnOff value) override;
    // The RF output as above on `channel`, selected for it in the same step under the device
    // mutex; the line has no modulation source switches (0, nothing touched).
    int SetChannelSwitch(uint32_t channel, ChannelSwitch which, OnOff state) override;

    // The line's factory hardware version ('D'), option text and option table.
    int GetHardware(uint8_t* value) override;
    int GetOption(uint8_t* buff, size_t length) override;
    int GetOptionsTable(void** optTable, size_t* tblSize);
    int GetOptionsTable(void*& table, size_t* size) override;
    // The battery's raw charge percent when batteryOn, else 0; always 0, no lock.
    int GetBatteryCharge(uint16_t& percentage) override;

    // The bench board's power button: pin 2's rising edge, expander 1 polled for the release.
    bool SetupPowerButtonIrq(void (*handler)()) override;
    void WaitPowerButtonRelease() override;
    // 1 selects the bench pin of the USB controller's interrupt.
    int detectDevicePin() const override { return 1; }
    // The keypad relay (KeypadRelay.h), then one service of a key event already pending, then
    // a power-button press left pending by the start-up (ExpanderBoard.h).
    void RunKbdServer() override;
    int bit_register() override;

    // The device mutex: the connection handler's `mtx`.
    void lock_mutex();
    void unlock_mutex();
    // The fan speed controller's pass loop and update, on the device's controller.
    void fanController();
    int fanSpeed(double temp);
    // The charger thread body: every 5 s the battery's raw charge and the sign of its current
    // to the module link (or the monitor's sink); a failing pass is retried at once up to five
    // times 100 ms apart, then logged. Runs while m_runChargerThread is set.
    void ChargeMonitor(const BoardMonitor& monitor = {});

protected:
    // The board alone, without the start-up (tests of the hardware and the threads). The fan
    // controller takes the module link from `link` (none when null).
    explicit KavriQtw4000Device(const Scpi_Kavrix* link = nullptr);

    FanController& fan() { return *m_fan; }
    // SetRFOutput's work; the caller holds the device mutex.
    int switchRfLine(OnOff value);
    // Stops the charger thread; a pause in progress ends at once.
    void stopChargerThread();

    std::atomic<bool> m_runChargerThread{false};
    std::thread m_chargerThread;

private:
    DeviceFamilyStartup family();
    void stopBoardThreads();

    std::unique_ptr<FanController> m_fan;
    PauseGate m_pauses;
    DeviceStartupParts m_parts;
};

}  // namespace OrvakElec::Kavri
