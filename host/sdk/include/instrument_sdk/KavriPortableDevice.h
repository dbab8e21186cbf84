// The portable instrument's device model: its queries (option table, option text, hardware
// version) answer from the portable family's data (DeviceFamilies.h) and the settings store;
// its trigger settings go to the connection handler; it has no keypad relay.
//
// Its board: a charger (0x09), a smart battery (0x0B) and one MCP23017 expander (0x20) that
// switches the fans and the RF module's power, a power button on pin 22. Two threads watch it:
// the fan thermostat and the battery monitor, which also cuts the RF module's power when the
// battery runs low. Bus sequences on the expander's port A and the battery's transfers run
// under the device mutex (the connection handler's `mtx`, not recursive).
//
// CreateDevice builds it; its constructor is the SDK's start-up (DeviceStartup.h) with the
// portable family's description.
#pragma once

#include "instrument_sdk/BoardChips.h"
#include "instrument_sdk/BoardMonitor.h"
#include "instrument_sdk/DeviceFamilies.h"
#include "instrument_sdk/DeviceStartup.h"
#include "instrument_sdk/IKavriDeviceManager.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace OrvakElec::Kavri {

// GPIO lines (WiringPi numbers).
constexpr int USB_INT_PIN = 15;
constexpr int I2C_RST_PIN = 26;
constexpr int SPIEN_PIN = 27;
constexpr int EEPROM_CS = 16;
constexpr int SPI_CS = 11;
constexpr int BTN_INT_CPU_PIN = 22;  // low while the power button is pressed
constexpr int BTN_KILL_CPU_PIN = 0;

// The board's expander (7-bit address).
constexpr int GPIO_EXPANDER1_ADDR = 0x20;

// Expander port A bits. A cleared fan bit runs its fan.
constexpr uint8_t MCP_IO_TILT_INT1 = 0x01;
constexpr uint8_t MCP_IO_TILT_INT2 = 0x02;
constexpr uint8_t MCP_IO_FAN1_EN = 0x04;
constexpr uint8_t MCP_IO_FAN2_EN = 0x08;
constexpr uint8_t MCP_IO_FAN3_EN = 0x10;
constexpr uint8_t MCP_IO_FAN4_EN = 0x20;
constexpr uint8_t MCP_IO_SCREEN_GPIO = 0x40;
constexpr uint8_t MCP_IO_KAVRI_EN = 0x80;  // set: the RF module is powered
// Expander port B bits.
constexpr uint8_t MCP_IO_USB_HUB_RSTn = 0x01;
constexpr uint8_t MCP_IO_HUB_OVC_FLGn = 0x02;
constexpr uint8_t MCP_IO_USB_RST = 0x04;
constexpr uint8_t MCP_IO_CAP_FAULT = 0x08;
constexpr uint8_t MCP_IO_BAT_PROC_HOT = 0x10;
constexpr uint8_t MCP_IO_BAT_CHRG_OK = 0x20;
constexpr uint8_t MCP_IO_BAT_CMP_OUT = 0x40;
constexpr uint8_t MCP_IO_VCCCLO_FROM_BT = 0x80;

// The battery monitor: charge at or below P_SAFE percent shows as empty; the RF module is
// powered again from a shown P_DEBOUNCE percent. The fan test fails from ERR_COUNT net failed
// passes.
constexpr int P_SAFE = 30;
constexpr int P_DEBOUNCE = 5;
constexpr int ERR_COUNT = 10;

// The SDK version the portable family stores in the settings record.
inline constexpr const char* KAVRI_SDK_VERSION = "1.19.140";
// The portable option word's battery bit (uOptions_portable_t::bat).
constexpr uint16_t kPortableBatteryOption = 1u << 11;

class KavriPortableDevice : public IKavriDeviceManager {
public:
    // The start-up: logs to `log_path` (emptied) in `log_mode`, then brings the board, the
    // settings, the module link, the threads and the maintenance server up. Returns a stopped
    // device (Initialized() false) when the SPI port cannot be opened.
    KavriPortableDevice(const char* log_path, int log_mode);
    // Stops the maintenance server first (its thread uses the device and the connection
    // handler), then the battery thread and the fan thread (a pause in progress ends at
    // once), then frees the connection handler.
    ~KavriPortableDevice() override;

    bool Initialized() override { return initialized; }
    bool Connected() override { return connected; }
    // 0 selects the portable board's USB interrupt pin.
    int detectDevicePin() const override { return 0; }
    int bit_register() override;
    // The device mutex: the connection handler's `mtx`.
    void lock_mutex();
    void unlock_mutex();

    // Pins, charger, expander (latches before directions, so outputs come up at their levels),
    // then the battery probe. False when the charger or the expander set-up failed.
    bool InitHW() override;
    // The battery's raw charge percent when batteryOn, else 0 (also after a failed read).
    // Always 0; takes no lock.
    int GetBatteryCharge(uint16_t& percentage) override;
    // The handler on the power button's falling edge.
    bool SetupPowerButtonIrq(void (*handler)()) override;
    // Returns once the button reads released; no time limit.
    void WaitPowerButtonRelease() override;

    // Powers the RF module on or off (expander port A, under the device mutex). 0 when
    // switched; -1 after a bus failure or when the expander did not open.
    int turn_kavrix_on(bool on);
    // The thread bodies; each runs while its flag is set.
    void fan_control(IDeviceConnectionHandler* handler, const BoardMonitor& monitor = {});
    void ChargeMonitor(const BoardMonitor& monitor = {});
    // Starts the fan thread, and the battery thread when batteryOn.
    void startBoardThreads(const BoardMonitor& monitor = {});

    // The RF module's power as last switched by the battery thread.
    bool kavrixOn() const { return kavrix_on; }

    // The option table's address through `optTable` and its size in bytes (128) through
    // `tblSize`, through each one that is not null, whatever the result; ERR_OK, or
    // ERR_WRONG_PARAMETERS when either is null or *optTable was not null.
    int GetOptionsTable(void** optTable, size_t* tblSize);
    int GetOptionsTable(void*& table, size_t* size) override;
    // The option text of the stored option word (which also renders the word into the
    // table's `defaults`), with its terminator, in at most `length` bytes: a text that does
    // not fit is cut to `length` bytes without a terminator. 0; -1 without settings or
    // without a buffer, and nothing written then.
    int GetOption(uint8_t* buff, size_t length) override;
    // The first character of the factory hardware version; the stored record is not read.
    int GetHardware(uint8_t* value) override;
    // Handed to the connection handler; 0 whatever it answers, -1 without a handler.
    int SetTriggerSource(TriggerSource value) override;
    // The selected channel's stored impedance; a channel outside 1..16 stores nothing and
    // reads Off.
    int SetTriggerInpImp(OnOff value) override;
    int GetTriggerInpImp(OnOff& value) override;
    // The portable instrument has no keypad relay: returns at once.
    void RunKbdServer() override;

protected:
    // The board alone, without the start-up (tests of the hardware and the queries).
    KavriPortableDevice();

    std::atomic<bool> m_runFanThread{false};
    std::thread m_fanThread;
    std::atomic<bool> m_runChargerThread{false};
    std::thread m_chargerThread;

private:
    // The connection handler's mutex; the device's own without a handler.
    std::mutex& deviceMutex();
    // Waits `period` unless `run` is cleared meanwhile, then tells the observer.
    void pause(const std::atomic<bool>& run, std::chrono::milliseconds period, const BoardMonitor& monitor,
               BoardMonitor::Pause kind);
    // The battery thread, then the fan thread.
    void stopBoardThreads();
    // Clears the flag and wakes a pause of its thread.
    void stopThread(std::atomic<bool>& run, std::thread& thread);

    DeviceFamilyStartup family();

    std::atomic<bool> kavrix_on{true};
    DeviceStartupParts m_parts;
    std::mutex m_ownMutex;
    PauseGate m_pauses;
};

// The SDK's factory: logs "creating Portable device" and builds the portable model. Never
// null; an exception of the constructor reaches the caller.
//
// Simulation builds only (without KAVRI_HARDWARE): KAVRI_SIM_DEVICE_FAMILY chooses the model,
// "portable" (also when unset), "bench" (KavriBenchtopDevice, logged as "creating Benchtop
// device") or "second-line" (KavriQtw4000Device, "creating Qtw4000 device"); another value is
// logged and builds the portable model. The simulated board's profile should match.
IKavriDeviceManager* CreateDevice(const char* log_path, int log_mode);

}  // namespace OrvakElec::Kavri
