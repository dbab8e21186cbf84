/*
 * Decodes option text into an option word and limits. The text is cut at a bound and split at
 * commas. Each token is looked up in a fixed table that ORs in flag bits, may set the band, and
 * may raise the maximum frequency or set the minimum power. Unknown tokens change nothing.
 */
#include "controller/option_text.h"

#include <cstring>
#include <string>

namespace {
constexpr size_t kMaxOptionText = 127;
constexpr int kMaxOptionTokens = 20;
constexpr uint16_t kDefaultOptions = 17;  // band 1 and modulation

struct OptionToken {
    const char* token;
    uint16_t flag;    // bits set in the option word
    int band;         // 0: no band token
    double freqMax;   // Hz; 0: unchanged
    double powerMin;  // dBm; 0: unchanged
};

// Flags only accumulate; no token clears a bit. A later band token replaces an earlier one.
// Example: "14G,LP" gives band 2, maximum 14e9 Hz, minimum -90 dBm and flag 0x200. "8G" sets band
// 1 and keeps the default 8e9 maximum.
const OptionToken kOptionTokens[] = {
    {"UFS", 0x100, 0, 0, 0}, {"FS", 0x20, 0, 0, 0},      {"PLS", 0x40, 0, 0, 0}, {"PAT", 0x80, 0, 0, 0},
    {"MOD", 0x10, 0, 0, 0},  {"LP", 0x200, 0, 0, -90.0}, {"8G", 0, 1, 0, 0},     {"14G", 0, 2, 14e9, 0},
    {"20G", 0, 2, 20e9, 0},  {"40G", 0, 3, 40e9, 0},
};

void applyToken(const std::string& token, options_t& options, OptionLimits& limits)
{
    for (const OptionToken& entry : kOptionTokens) {
        // The comparison is exact and case-sensitive, so "ufs" or " UFS" matches nothing.
        if (token != entry.token) continue;
        options.value |= entry.flag;
        if (entry.band) options.bits.band = entry.band;
        // A zero field means unchanged, so no token can set a limit to zero.
        if (entry.freqMax != 0) limits.freqMaxHz = entry.freqMax;
        if (entry.powerMin != 0) limits.powMinDbm = entry.powerMin;
    }
}
}  // namespace

options_t decodeOptionText(const char* text, OptionLimits& limits)
{
    limits = OptionLimits();
    options_t options{};
    options.value = kDefaultOptions;
    if (!text) return options;

    // strnlen reads at most 127 characters, so an unterminated text is not read past that bound.
    const std::string bounded(text, strnlen(text, kMaxOptionText));
    size_t begin = 0;
    for (int count = 0; count < kMaxOptionTokens; ++count) {
        const size_t comma = bounded.find(',', begin);
        const bool last = comma == std::string::npos;
        const std::string token = bounded.substr(begin, last ? std::string::npos : comma - begin);
        // Example: "UFS,,FS," yields "UFS", then an empty token that matches nothing, then "FS".
        // The trailing empty piece ends the loop. Tokens after the twentieth are dropped.
        if (last && token.empty()) break;
        applyToken(token, options, limits);
        if (last) break;
        begin = comma + 1;
    }
    return options;
}
