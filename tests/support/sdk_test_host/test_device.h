// The device the test host builds: the device manager base with the portable family's
// hardware revision, option text, battery and option table. Each of these calls, and the
// channel selection, channel switch, trigger coupling and fan calls, is journalled, one
// line per call ("<operation>" and its arguments), in $KAVRI_ROOT/var/log/sdk-test-device.log;
// a call fails (-1) when KAVRI_SIM_FAIL names "device:<operation>".
#pragma once

#include "instrument_sdk/IKavriDeviceManager.h"

#include <cstddef>
#include <cstdint>

namespace sdk_test_host {

// The portable family: its models, factory identity and 16-entry option table.
extern const OrvakElec::Kavri::sDevArch_t kModels[];
extern const OrvakElec::Kavri::sDevDefaults_t kDefaults;
constexpr int kOptionEntries = 16;
extern OrvakElec::Kavri::optEntry_t optPortable_Tbl[kOptionEntries];

class TestDevice final : public OrvakElec::Kavri::IKavriDeviceManager {
public:
    bool Initialized() override { return true; }
    bool Connected() override { return true; }
    bool InitHW() override { return true; }
    int GetHardware(uint8_t* hardware) override;
    int GetOption(uint8_t* options, size_t length) override;
    int GetBatteryCharge(uint16_t& charge) override;
    int GetOptionsTable(void*& table, size_t* size) override;
    int SetSelectChannel(uint32_t channel) override;
    int SetChannelSwitch(uint32_t channel, ChannelSwitch which, OnOff state) override;
    int SetTriggerCouple(int installedChannels, uint8_t couplingIndex) override;
    void SetFanMode(int mode) override;
    bool SetupPowerButtonIrq(void (*)()) override { return true; }
    void WaitPowerButtonRelease() override {}
    int detectDevicePin() const override { return 0; }
    void RunKbdServer() override {}
    // The host's built-in tests, as every device model registers them.
    int bit_register() override;
};

}  // namespace sdk_test_host
