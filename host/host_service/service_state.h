// State of the host service process, written by its main thread before the service threads
// start (poweredUp excepted: the power-button handler moves it too).
#pragma once

#include <atomic>
#include <cstdint>

namespace OrvakElec::Kavri {
class IKavriDeviceManager;
}

namespace host_service {

// The device CreateDevice returned; owned by main.
extern OrvakElec::Kavri::IKavriDeviceManager* g_device;
// The SCPI TCP port served (also the port the USB HID thread's loopback client uses).
extern uint16_t scpi_port;
// 1 once start-up has read the device parameters; 0 while the power-button handler runs.
extern std::atomic<int> poweredUp;

}  // namespace host_service
