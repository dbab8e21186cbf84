// FPGA registers of the controller core: board identity, start-up mark and fast switching.
// 32-bit words at byte addresses.
#pragma once

#include "maint/fpga_image.h"

#include <cstdint>

namespace fpga_reg {

constexpr uint32_t INIT_MARK = 0x0000C;     // 0 after FPGA configuration or boardReset
constexpr uint32_t FPGA_VERSION = 0x00010;  // decimal fields: major * 1e6 + minor * 1e3 + build
constexpr uint32_t FPGA_DATE = 0x00014;     // printed as 2, 2 and 4 hex digits
constexpr uint32_t FAST_SWITCH_CTRL = 0x00028;
constexpr uint32_t UFS_CLOCK_COUNT = 0x0002C;  // 1250 per whole 10 us of the clock period
constexpr uint32_t RF_PATH = 0x02004;          // the power path's register; start-up sets two bits

constexpr uint32_t RF_PATH_START_BITS = 0x48;  // bits 3 and 6, set at every start-up

// Version word of the fallback (golden) FPGA image.
constexpr uint32_t GOLDEN_IMAGE_VERSION = kavri::maint::kGoldenImageVersion;
// Version word that fails the FPGA version test.
constexpr uint32_t UNREADABLE_VERSION = 0xFFFFFFFF;

}  // namespace fpga_reg
