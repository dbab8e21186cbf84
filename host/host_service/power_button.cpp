/*
 * Each press turns poweredUp from 1 to 0 to claim it, syncs the disks, waits for the button's
 * release, then sets poweredUp back to 1.
 */
#include "power_button.h"

#include "instrument_sdk/IKavriDeviceManager.h"
#include "service_state.h"
#include "shellcmd/privileged.h"

namespace host_service {

void bncpuIRQhandler()
{
    int up = 1;
    if (!poweredUp.compare_exchange_strong(up, 0)) return;
    kavri::priv::syncDisks();
    if (g_device != nullptr) g_device->WaitPowerButtonRelease();
    poweredUp = 1;
}

}  // namespace host_service
