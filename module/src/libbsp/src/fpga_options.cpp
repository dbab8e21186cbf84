// FpgaControl: hardware options from the option text, and the registers they call for.
#include "fpga_control.h"

#include "fpga_registers.h"

#include <cstring>
#include <string>

namespace {
constexpr size_t kMaxOptionText = 127;
constexpr int kMaxOptionTokens = 20;
constexpr uint16_t kDefaultOptions = 17;  // band 1 and modulation
constexpr uint32_t kUfsCountPer10us = 1250;

struct OptionToken {
    const char* token;
    uint16_t flag;    // bits set in the option word
    int band;         // 0: no band token
    double freqMax;   // Hz; 0: unchanged
    double powerMin;  // dBm; 0: unchanged
};

const OptionToken kOptionTokens[] = {
    {"UFS", 0x100, 0, 0, 0},   {"FS", 0x20, 0, 0, 0},       {"PLS", 0x40, 0, 0, 0},
    {"PAT", 0x80, 0, 0, 0},    {"MOD", 0x10, 0, 0, 0},      {"LP", 0x200, 0, 0, -90.0},
    {"8G", 0, 1, 0, 0},        {"14G", 0, 2, 14e9, 0},      {"20G", 0, 2, 20e9, 0},
    {"40G", 0, 3, 40e9, 0},
};
}  // namespace

void FpgaControl::applyOptionToken(const std::string& token, options_t& options)
{
    for (const OptionToken& entry : kOptionTokens) {
        if (token != entry.token)
            continue;
        options.value |= entry.flag;
        if (entry.band)
            options.bits.band = entry.band;
        if (entry.freqMax != 0)
            m_freqMaxSupport = entry.freqMax;
        if (entry.powerMin != 0)
            m_powMinSupport = entry.powerMin;
    }
}

options_t FpgaControl::parseCustomerOptions(const char* optionText)
{
    m_freqMaxSupport = 8e9;
    m_freqMinSupport = 50e3;
    m_powMinSupport = -30.0;
    m_powMaxSupport = 20.0;
    options_t options{};
    options.value = kDefaultOptions;
    if (!optionText)
        return options;

    const std::string text(optionText, strnlen(optionText, kMaxOptionText));
    size_t begin = 0;
    // Empty tokens count; a trailing "," (or an empty text) adds none.
    for (int count = 0; count < kMaxOptionTokens; ++count) {
        const size_t comma = text.find(',', begin);
        const bool last = comma == std::string::npos;
        const std::string token = text.substr(begin, last ? std::string::npos : comma - begin);
        if (last && token.empty())
            break;
        applyOptionToken(token, options);
        if (last)
            break;
        begin = comma + 1;
    }
    return options;
}

bool FpgaControl::applyCustomerOptions()
{
    if (m_customerOptions.bits.ufs) {
        // Whole 10 us steps; a period below 10 us gives no count.
        const uint64_t steps = m_ufsClk_us >= 10 ? static_cast<uint64_t>(m_ufsClk_us / 10) : 0;
        const uint64_t count = steps * kUfsCountPer10us;
        writeReg(fpga_reg::UFS_CLOCK_COUNT, count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count));
        writeReg(fpga_reg::FAST_SWITCH_CTRL, 0);
    }
    if (m_customerOptions.bits.fs)
        writeReg(fpga_reg::FAST_SWITCH_CTRL, 0);
    return true;
}
