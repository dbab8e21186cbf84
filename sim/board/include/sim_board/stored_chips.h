// The chips whose whole state lives in their state file (i2c/<aa>/registers): the MCP23017
// expanders and the register-file chips. Every access loads the file, acts and stores it under
// the state lock, so the tool and other processes see and change the same chip.
#pragma once

#include "sim_board/board_state.h"
#include "sim_board/i2c_device.h"
#include "sim_board/mcp23017_model.h"
#include "sim_board/register_file.h"

#include <functional>
#include <optional>

namespace kavri::sim_board {

// The state file of the chip at an address.
std::string chipStatePath(uint8_t address);

// Runs `change` on the expander's stored model and stores it; then drives the host pins that
// the board's profile wires to its INT outputs, when their level changed. Answers change's
// result, or -1 when the file is malformed or cannot be written (nothing changed then).
int changeStoredExpander(uint8_t address, const std::function<int(Mcp23017Model&)>& change);
std::optional<Mcp23017Model> loadStoredExpander(uint8_t address);

int changeStoredRegisters(uint8_t address, ChipKind kind, const std::function<int(RegisterFile&)>& change);
std::optional<RegisterFile> loadStoredRegisters(uint8_t address, ChipKind kind);

class StoredExpander final : public I2cDevice {
public:
    explicit StoredExpander(uint8_t address) : m_address(address) {}
    int readRegister(uint8_t reg) override;
    int writeRegister(uint8_t reg, uint8_t value) override;

private:
    uint8_t m_address;
};

// Byte reads of a 16-bit register give its low byte; byte writes to one are refused.
class StoredRegisterChip final : public I2cDevice {
public:
    StoredRegisterChip(uint8_t address, ChipKind kind) : m_address(address), m_kind(kind) {}
    int readRegister(uint8_t reg) override;
    int writeRegister(uint8_t reg, uint8_t value) override;
    int readWord(uint8_t reg) override;
    int writeWord(uint8_t reg, uint16_t value) override;

private:
    uint8_t m_address;
    ChipKind m_kind;
};

}  // namespace kavri::sim_board
