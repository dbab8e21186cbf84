// A chip that is a plain file of registers, each 8 or 16 bits wide: a register reads what was
// last written or set. The charger and the smart battery of the host board are such chips to
// the programs: 16-bit words, low byte first on the bus.
#pragma once

#include "sim_board/board_state.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kavri::sim_board {

struct RegisterSpec {
    uint8_t reg;
    unsigned width;  // 8 or 16
    bool isSigned;   // shown and set as a signed number by the tool
};

// The registers of a kind of chip (empty for chips that are no register file).
const std::vector<RegisterSpec>& registerMap(ChipKind kind);

class RegisterFile final {
public:
    explicit RegisterFile(ChipKind kind);

    const RegisterSpec* spec(uint8_t reg) const;
    // Nullopt for a register outside the map.
    std::optional<uint16_t> get(uint8_t reg) const;
    // False outside the map or for a value wider than the register.
    bool set(uint8_t reg, uint16_t value);

    std::string toText() const;
    static std::optional<RegisterFile> fromText(ChipKind kind, const std::string& text);

private:
    ChipKind m_kind;
    std::map<uint8_t, uint16_t> m_values;
};

}  // namespace kavri::sim_board
