// Internal: the failures a test asks the simulated board for, through KAVRI_SIM_FAIL.
#pragma once

#include <string_view>

namespace OrvakElec::Kavri::detail {

// KAVRI_SIM_FAIL is a comma-separated list of "area" or "area:detail" entries; an entry with
// the area alone asks for every failure of that area. Never true in the board build.
bool simFailure(std::string_view area, std::string_view detail);

}  // namespace OrvakElec::Kavri::detail
