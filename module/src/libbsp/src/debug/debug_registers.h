// FPGA registers the debug information reads. 32-bit words at byte addresses.
#pragma once

#include <cstdint>

namespace fpga_reg {

constexpr uint32_t LIST_ENGINE_RUN = 0x05038;     // bit 0: the frequency list engine runs
constexpr uint32_t PATTERN_ENGINE_RUN = 0x04014;  // bit 0: the pulse pattern engine runs

}  // namespace fpga_reg
