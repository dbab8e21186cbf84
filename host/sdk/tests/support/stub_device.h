// A board for unit tests: every board operation succeeds and does nothing, the hardware
// query answers the letter the test chose, and neither option query has anything to give.
// A test overrides only what it looks at.
#pragma once

#include <cstddef>
#include <cstdint>

#include "instrument_sdk/IKavriDeviceManager.h"

namespace sdk_test {

class StubDevice : public OrvakElec::Kavri::IKavriDeviceManager {
public:
    explicit StubDevice(char hardware = 'A') : m_hardware(hardware) {}
    bool Initialized() override { return true; }
    bool Connected() override { return true; }
    bool InitHW() override { return true; }
    int GetHardware(uint8_t* hardware) override
    {
        hardware[0] = static_cast<uint8_t>(m_hardware);
        return 0;
    }
    int GetOption(uint8_t*, size_t) override { return -1; }
    int GetOptionsTable(void*&, size_t*) override { return -1; }
    bool SetupPowerButtonIrq(void (*)()) override { return true; }
    void WaitPowerButtonRelease() override {}
    int detectDevicePin() const override { return 0; }
    void RunKbdServer() override {}
    int bit_register() override { return 0; }

private:
    char m_hardware;
};

}  // namespace sdk_test
