// Time limits of the maintenance server's long exchanges, at their product values; a test
// shortens one through KAVRI_TEST_<NAME>_MS (sim_env/test_seam.h).
#pragma once

#include "sim_env/test_seam.h"

#include <chrono>

namespace OrvakElec::Kavri {

// How long the tool may stay silent inside a transfer or an FPGA stream before the server
// gives the exchange up and serves other requests again.
inline std::chrono::milliseconds maintIdleLimit()
{
    return kavri::testSeamMs("MAINT_IDLE", std::chrono::seconds(60));
}

// The FPGA relay's waits.
struct RelayTimeouts {
    std::chrono::milliseconds ack;   // a module's answer to a stream packet
    std::chrono::milliseconds burn;  // its answer to the end packet, and each packet of its burn
    std::chrono::milliseconds idle;  // the tool's silence inside the stream
};

inline RelayTimeouts relayTimeouts()
{
    return {kavri::testSeamMs("RELAY_ACK", std::chrono::seconds(2)),
            kavri::testSeamMs("RELAY_BURN", std::chrono::seconds(10)), maintIdleLimit()};
}

}  // namespace OrvakElec::Kavri
