// The host's network detection as the device model's start-up sees it. The SCPI front end
// implements it: network_if_detect reads the interface's live configuration into the
// store's sNetCfg_t (CPersistentData::getNetIfConfig), which rows A, N, E and G of the
// flash-parameter table show.
#pragma once

#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/DeviceSettings.h"

namespace OrvakElec::Kavri {

class INetworkIfDetect {
public:
    virtual ~INetworkIfDetect() = default;
    // 0, or -1 when the configuration could not be read (what was there stays).
    virtual int network_if_detect() = 0;
};

// The start-up's last identity step: detects the network (when a detector is given), then
// builds the flash-parameter table from the record and that configuration.
void publishFlashParams(CPersistentData& store, INetworkIfDetect* detector, optEntry_t* optTable, int tblSize);

}  // namespace OrvakElec::Kavri
