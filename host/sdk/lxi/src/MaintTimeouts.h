// Time-outs of the maintenance server's long exchanges: how long a transfer may wait for the
// tool's next accepted packet before it gives up.
#pragma once

#include "sim_env/test_seam.h"

#include <chrono>

namespace OrvakElec::Kavri {

// 60 s, or KAVRI_TEST_MAINT_IDLE_MS in tests.
inline std::chrono::milliseconds maintIdleLimit()
{
    return kavri::testSeamMs("MAINT_IDLE", std::chrono::seconds(60));
}

}  // namespace OrvakElec::Kavri
