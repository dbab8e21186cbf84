#include "HostIdentityRecord.h"

#include <cstdio>

#include "datakavri/kavri_element.h"
#include "instrument_sdk/IKavriDeviceManager.h"
#include "instrument_sdk/Scpi_Kavrix.h"

using OrvakElec::Kavri::IKavriDeviceManager;
using OrvakElec::Kavri::SETTINGS_TEXT_SIZE;

namespace host_identity {

void fillRecords(Scpi_Kavrix& link, IKavriDeviceManager& device, int channels)
{
    // The device's getters write a settings text (terminated, SETTINGS_TEXT_SIZE bytes at most).
    uint8_t hostName[SETTINGS_TEXT_SIZE + 1] = {};
    const bool haveHostName = device.GetHostname(hostName) == 0;
    uint8_t revision[SETTINGS_TEXT_SIZE + 1] = {};
    char hardware[2] = {};
    // The revision is one letter, as the hardware query answers it.
    const bool haveHardware = device.GetHardware(revision) == 0;
    if (haveHardware) std::snprintf(hardware, sizeof hardware, "%c", static_cast<char>(revision[0]));
    for (int channel = 1; channel <= channels; ++channel) {
        if (haveHostName) link.update_db(channel, LDT_HOST, reinterpret_cast<const char*>(hostName), sizeof hostName);
        if (haveHardware) link.update_db(channel, LDT_HARD, hardware, sizeof hardware);
    }
}

}  // namespace host_identity
