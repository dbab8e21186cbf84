/*
 * Pure arithmetic on controller register words: formatting the FPGA version and date, taking the
 * major version, and turning a clock period into a count clamped to 32 bits.
 */
#include "controller/board_words.h"

#include <cstdio>

namespace {
constexpr uint64_t kUfsCountPer10us = 1250;
}

std::string fpgaVersionText(uint32_t version, uint32_t date)
{
    char text[64];
    std::snprintf(text, sizeof text, "%02x%02x%04x %03u.%03u.%02u", date >> 24, (date >> 16) & 0xFF, date & 0xFFFF,
                  fpgaMajorVersion(version), (version % 1000000) / 1000, (version % 1000) % 100);
    return text;
}

uint32_t fpgaMajorVersion(uint32_t version)
{
    return version / 1000000;
}

uint32_t ufsClockCount(int32_t periodUs)
{
    // Whole 10 us steps; a period below 10 us gives no count.
    const uint64_t steps = periodUs >= 10 ? static_cast<uint64_t>(periodUs / 10) : 0;
    const uint64_t count = steps * kUfsCountPer10us;
    return count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
}
