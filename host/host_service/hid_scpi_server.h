// The USB HID thread of the host service: SCPI over the USB device controller.
#pragma once

#include <cstdint>

namespace host_service {

class StopFlag;

// The thread body, with the USB vendor and product id of the settings; returns once `stop`
// is requested.
void hid_scpi_server(uint16_t vid, uint16_t pid, const StopFlag& stop);

}  // namespace host_service
