#include "hid_scpi_server.h"

#include <chrono>

#include "eth_scpi_server/stop_flag.h"

namespace host_service {

// Serves nothing yet: the USB controller is not driven, the thread only waits for the stop.
void hid_scpi_server(uint16_t, uint16_t, const StopFlag& stop)
{
    while (!stop.waitFor(std::chrono::hours(1))) {}
}

}  // namespace host_service
