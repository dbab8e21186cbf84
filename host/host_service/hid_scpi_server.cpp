#include "hid_scpi_server.h"

#include <chrono>

#include "eth_scpi_server/eth_scpi_server.h"
#include "eth_scpi_server/stop_flag.h"
#include "hid_scpi.h"
#include "instrument_sdk/IKavriDeviceManager.h"
#include "instrument_sdk/KeypadRelay.h"
#include "service_state.h"

namespace host_service {

namespace {

// On the instrument the TCP server listens on every address and is reached on loopback.
constexpr const char* kLoopback = "127.0.0.1";

}  // namespace

void hid_scpi_server(uint16_t vid, uint16_t pid, const StopFlag& stop)
{
    hid_scpi::HidScpiSettings settings;
    settings.pinSelector = g_device ? g_device->detectDevicePin() : 0;
    settings.vid = vid;
    settings.pid = pid;
    const std::string listening = serverAddress();
    settings.target = {listening.empty() ? kLoopback : listening, scpi_port};
    // The TCP server sees the loopback client as the instrument itself, so the remote-control
    // code of a USB command is sent here.
    settings.afterReply = send_remote_code;
    hid_scpi::serveHidScpi(settings, [&stop](std::chrono::milliseconds period) { return stop.waitFor(period); });
}

}  // namespace host_service
