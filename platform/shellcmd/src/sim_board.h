// Internal: the state and answers of the simulated board (builds without KAVRI_HARDWARE).
#pragma once

#include <string>

namespace kavri::detail {

// KAVRI_ROOT is set and is not the machine's own root folder ("/" would make the simulated
// board act on the real one).
bool usableRoot();

// Simulated systemd state of a unit: "active" or "inactive" (never touched).
std::string simulatedUnitState(const std::string& unit);
bool setSimulatedUnitState(const std::string& unit, const std::string& state);

// True when the path, with its folder resolved (links included), lies inside KAVRI_ROOT.
// With followLastName, an existing last component is resolved too and must stay inside (cp
// writes through a link; "rm -r link/" removes what the link leads to); without it, a link
// inside the root is judged by where it is.
bool insideRoot(const std::string& path, bool followLastName);

}  // namespace kavri::detail
