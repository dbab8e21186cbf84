// A device family for the settings store tests, shaped like the portable family: two
// models, a default identity and a 16-entry option table with MOD and BAT on by default.
#pragma once

#include "instrument_sdk/DeviceSettings.h"

#include <cstring>

namespace sdk_test {

using OrvakElec::Kavri::optEntry_t;
using OrvakElec::Kavri::sDevArch_t;
using OrvakElec::Kavri::sDevDefaults_t;

inline const sDevArch_t kModels[] = {
    {"ZR6391P", 20000000000ULL, 1, OrvakElec::Kavri::DEV_SPI, 0, 0, OrvakElec::Kavri::PortableDevice},
    {"ZR6391P-14", 14000000000ULL, 1, OrvakElec::Kavri::DEV_SPI, 0, 0, OrvakElec::Kavri::PortableDevice},
    {nullptr, 0, 0, 0, 0, 0, OrvakElec::Kavri::InvalidDevice},
};

inline constexpr const char* kDefaultSerial = "0000000";
inline const sDevDefaults_t kDefaults = {"ZR6391P", "Orvak Electronics Ltd.", kDefaultSerial, "A1"};

// Writable, as the families' tables are.
inline void portableOptions(optEntry_t (&table)[16])
{
    std::memset(table, 0, sizeof table);
    table[0] = {0, 4, 0, 8, {'F', 'R', 'Q', 0}};
    const struct {
        uint8_t bit;
        uint8_t defaults;
        const char* symbol;
    } options[] = {{4, 1, "MOD"}, {5, 0, "PLS"}, {6, 0, "FS"},   {7, 0, "LP"},
                   {8, 0, "EMU"}, {9, 0, "PAT"}, {10, 0, "UFS"}, {11, 1, "BAT"}};
    int entry = 1;
    for (const auto& option : options) {
        table[entry] = {option.bit, 1, 1, option.defaults, {}};
        std::memcpy(table[entry].symbol, option.symbol, std::strlen(option.symbol));
        ++entry;
    }
}

}  // namespace sdk_test
