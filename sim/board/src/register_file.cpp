/*
 * Holds the register values of a charger or a battery chip, with registerMap listing the addresses
 * and widths for each kind. The constructor zeroes every mapped register. set accepts only mapped
 * addresses with values that fit, and fromText goes through set, so a file never holds an unmapped
 * register.
 */
#include "sim_board/register_file.h"

#include <cstdio>

namespace kavri::sim_board {

const std::vector<RegisterSpec>& registerMap(ChipKind kind)
{
    // LOWPOWERMODE_CTRL, CHARGE_CUR_REG, CURLIM_ENABLE_REG, MIN_VOLT_SYS_REG, CURLIM_CTRL.
    static const std::vector<RegisterSpec> kCharger = {
        {0x12, 16, false}, {0x14, 16, false}, {0x31, 16, false}, {0x3E, 16, false}, {0x3F, 16, false}};
    // BatteryMode, AtRate, Voltage (mV), Current (mA, signed), RelativeStateOfCharge (%).
    static const std::vector<RegisterSpec> kBattery = {
        {0x03, 16, false}, {0x04, 16, false}, {0x09, 16, false}, {0x0A, 16, true}, {0x0D, 16, false}};
    // A kind with no map gets an empty list, so its file has no registers and every set fails.
    static const std::vector<RegisterSpec> kNone;
    switch (kind) {
    case ChipKind::Charger:
        return kCharger;
    case ChipKind::Battery:
        return kBattery;
    default:
        return kNone;
    }
}

RegisterFile::RegisterFile(ChipKind kind) : m_kind(kind)
{
    // Every mapped register gets an entry, which lets toText use at() without a miss.
    for (const RegisterSpec& spec : registerMap(kind)) m_values[spec.reg] = 0;
}

const RegisterSpec* RegisterFile::spec(uint8_t reg) const
{
    // The search is linear, and each list in registerMap has five entries.
    for (const RegisterSpec& spec : registerMap(m_kind))
        if (spec.reg == reg) return &spec;
    return nullptr;
}

std::optional<uint16_t> RegisterFile::get(uint8_t reg) const
{
    const auto found = m_values.find(reg);
    if (found == m_values.end()) return std::nullopt;
    return found->second;
}

bool RegisterFile::set(uint8_t reg, uint16_t value)
{
    const RegisterSpec* s = spec(reg);
    // Unmapped addresses are refused. An 8-bit register also refuses values above 0xFF.
    if (!s || (s->width == 8 && value > 0xFF)) return false;
    m_values[reg] = value;
    return true;
}

std::string RegisterFile::toText() const
{
    std::string text;
    char line[24];
    for (const RegisterSpec& s : registerMap(m_kind)) {
        // The width chooses four or two hex digits. For example, reg 0x09 holding 3700 prints "09
        // 0e74".
        std::snprintf(line, sizeof line, s.width == 16 ? "%02x %04x\n" : "%02x %02x\n", s.reg, m_values.at(s.reg));
        text += line;
    }
    return text;
}

std::optional<RegisterFile> RegisterFile::fromText(ChipKind kind, const std::string& text)
{
    RegisterFile file(kind);
    for (const std::string_view line : linesOf(text)) {
        const std::vector<std::string_view> words = wordsOf(line);
        if (words.empty()) continue;
        // Each line must have exactly two words. One bad line rejects the whole text, registers
        // not listed stay zero, and a repeated address keeps its last value.
        const std::optional<unsigned> reg = words.size() == 2 ? parseHex(words[0], 0xFF) : std::nullopt;
        const std::optional<unsigned> value = reg ? parseHex(words[1], 0xFFFF) : std::nullopt;
        if (!value || !file.set(static_cast<uint8_t>(*reg), static_cast<uint16_t>(*value))) return std::nullopt;
    }
    return file;
}

}  // namespace kavri::sim_board
