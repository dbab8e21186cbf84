// The USB HID thread of the host service: SCPI over the USB device controller, each command
// passed to the service's own SCPI TCP server (hid_scpi/hid_scpi.h).
#pragma once

#include <cstdint>

namespace host_service {

class StopFlag;

// The thread body, with the USB vendor and product id of the settings; the interrupt pin is
// the device's (detectDevicePin). Returns once `stop` is requested.
void hid_scpi_server(uint16_t vid, uint16_t pid, const StopFlag& stop);

}  // namespace host_service
