// The bench instruments' device model: one, two or four RF modules, no battery. Its board
// routes the chassis lines (RF output, trigger source and termination, external modulation)
// through three MCP23017 expanders, which its connection handler (KavriConnBenchtop) drives;
// the fan-speed device sits behind the host's SPI multiplexer (FanController).
//
// The routing calls act on the selected channel, which the fan thread switches to the
// fan-speed device and back under the device mutex (the connection handler's `mtx`), so the
// trigger coupling loop and each routing call hold that mutex too: a fan update never falls
// between a channel's selection and its routing.
#pragma once

#include "instrument_sdk/DeviceFamilies.h"
#include "instrument_sdk/DeviceStartup.h"
#include "instrument_sdk/FanController.h"
#include "instrument_sdk/IKavriDeviceManager.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace OrvakElec::Kavri {

class KavriBenchtopDevice : public IKavriDeviceManager {
public:
    // The board's lines (WiringPi numbers) and expanders (7-bit addresses).
    static constexpr int I2C_RST_PIN = 26;
    static constexpr int SLOAD_DL1 = 22;
    static constexpr int SLOAD_DL2 = 23;
    static constexpr int GPIO_EXPANDER0_ADDR = 0x20;
    static constexpr int GPIO_EXPANDER1_ADDR = 0x21;
    static constexpr int GPIO_EXPANDER2_ADDR = 0x24;
    // The SDK version the bench family stores in the settings record.
    static constexpr const char* KAVRI_SDK_VERSION = "1.19.145";

    // The start-up (DeviceStartup.h) with the bench family's description: no battery, every
    // installed channel coupled with index 0 after the module link, the fan thread.
    KavriBenchtopDevice(const char* log_path, int log_mode);
    // Stops the maintenance server, then the fan thread, then frees the connection handler.
    ~KavriBenchtopDevice() override;

    bool Initialized() override { return initialized; }
    bool Connected() override { return connected; }
    // The multiplexer walk, the I2C reset pulse, the three expanders and the external
    // modulation reset. An expander that does not open is skipped; false (logged) when one
    // that opened fails its set-up (the later ones untouched) or when expander 0 or 1 fails
    // the modulation reset.
    bool InitHW() override;

    // Channels 1..modulesNo coupled with the index, in that order, under the device mutex; the
    // selected channel is restored. 0, or the last channel's failure (-1): an index above 4
    // fails every channel.
    int SetTriggerCouple(int modulesNo, uint8_t coupling) override;
    // The routing of the selected channel, each under the device mutex; the handler's result,
    // -1 without a handler. A trigger source is handed on as its coupling index.
    int SetTriggerSource(TriggerSource value) override;
    int SetTriggerInpImp(OnOff value) override;
    int GetTriggerInpImp(OnOff& value) override;
    int SetRFOutput(OnOff value) override;
    // Routes only with a settings record (-1 and nothing printed without one).
    int SetAMModulationSource(OnOff value) override;
    int SetFMModulationSource(OnOff value) override;
    int SetPulseModulationSource(OnOff value) override;
    // The channel's RF output or modulation source routing with the channel selected, in one
    // step under the device mutex; the handler's result (the AM source as SetAMModulationSource).
    int SetChannelSwitch(uint32_t channel, ChannelSwitch which, OnOff state) override;

    // The bench family's factory hardware version ('D'), option text and option table.
    int GetHardware(uint8_t* value) override;
    int GetOption(uint8_t* buff, size_t length) override;
    int GetOptionsTable(void** optTable, size_t* tblSize);
    int GetOptionsTable(void*& table, size_t* size) override;

    // The handler on the power button's rising edge (pin 2).
    bool SetupPowerButtonIrq(void (*handler)()) override;
    // Returns once expander 1 reads the button released; no time limit.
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

protected:
    // The board alone, without the start-up (tests of the hardware and the routing). The fan
    // controller takes the module link from `link` (none when null).
    explicit KavriBenchtopDevice(const Scpi_Kavrix* link = nullptr);

    FanController& fan() { return *m_fan; }

private:
    // Runs `route` on the handler under the device mutex; -1 without a handler.
    template <typename Route>
    int routed(Route route);

    DeviceFamilyStartup family();

    std::unique_ptr<FanController> m_fan;
    DeviceStartupParts m_parts;
};

}  // namespace OrvakElec::Kavri
