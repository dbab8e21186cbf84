// Words of the controller core's registers, as free functions so tests can walk tables of them.
#pragma once

#include <cstdint>
#include <string>

// FPGA version text from the version and date words: "<dd><mm><yyyy> <major>.<minor>.<post>"
// with the date fields in hexadecimal; the hundreds digit of the build (the build type) is
// not shown.
std::string fpgaVersionText(uint32_t version, uint32_t date);
// Major version: the board revision it was built for ('A' = 1).
uint32_t fpgaMajorVersion(uint32_t version);
// Ultra-fast-switching clock count for a clock period: 1250 per whole 10 us.
uint32_t ufsClockCount(int32_t periodUs);
