/*
 * Starts or stops the SCPI server's systemd unit, then waits until systemctl reports the state
 * asked for, repeating the command a bounded number of times.
 */
#include "service_control.h"

#include "udp_log.h"

#include "shellcmd/privileged.h"

#include <chrono>
#include <string>
#include <thread>

namespace udp_service {

int serviceStartStop(int action, int delaySeconds, int trials)
{
    if (action != kServiceStart && action != kServiceStop) {
        UDP_LOG(LogLevel_ERROR, "Unknown action %d", action);
        return -1;
    }
    const bool start = action == kServiceStart;
    const std::string expected = start ? "active" : "inactive";
    // With trials below 1 the loop never runs and the call fails. Each trial sleeps before
    // checking, so 2 s and 3 trials wait at most 6 s.
    for (int trial = 0; trial < trials; ++trial) {
        (void)kavri::priv::systemctl(start ? "start" : "stop", kScpiServiceUnit);
        std::this_thread::sleep_for(std::chrono::seconds(delaySeconds));
        std::string state;
        (void)kavri::priv::systemctl("is-active", kScpiServiceUnit, &state);
        // A starts-with test on the is-active output: "inactive" does not start with "active", so
        // a stopped unit never passes a start check. The systemctl return codes are ignored; only
        // this output decides.
        if (state.rfind(expected, 0) == 0) return 0;
    }
    UDP_LOG(LogLevel_ERROR, "%s", start ? "kavrix.service failed to start" : "Failed to stop kavrix.service");
    return -1;
}

}  // namespace udp_service
