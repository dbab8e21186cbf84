// Simulated MCP23017 16-bit port expander in register bank 0 (IOCON.BANK is kept but its
// other map is not modelled).
//
// - IOCONA and IOCONB are one register. Of its bits MIRROR (0x40), ODR (0x04) and INTPOL (0x02)
//   act: they shape the INT outputs.
// - A GPIO write goes to OLAT. A GPIO read gives OLAT for outputs and, for inputs, the level
//   outside drives on the pin, inverted where IPOL is set.
// - Interrupts: an input with GPINTEN set interrupts when it changes (INTCON clear) or while it
//   differs from DEFVAL (INTCON set), comparing the value a GPIO read would give. The first
//   interrupt of a port captures that value in INTCAP; INTF holds the pins that interrupted.
//   Reading INTCAP or GPIO clears the port's interrupt (INTF); INTCAP keeps its value until the
//   next capture. A compare-to-DEFVAL pin that still differs interrupts again at once.
// - INT outputs: a port's INT is active while its INTF is not 0 (with MIRROR, either port's).
//   Open-drain (ODR) lines are low while active and released (high) otherwise; push-pull lines
//   are at INTPOL while active and the opposite otherwise.
// - GPPU, SEQOP, slew rate and hardware addressing are stored only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kavri::sim_board {

class Mcp23017Model final {
public:
    static constexpr uint8_t kRegisterCount = 0x16;  // 0x00..0x15
    enum Register : uint8_t {
        kIodirA = 0x00,
        kIpolA = 0x02,
        kGpintenA = 0x04,
        kDefvalA = 0x06,
        kIntconA = 0x08,
        kIoconA = 0x0A,
        kIoconB = 0x0B,
        kGppuA = 0x0C,
        kIntfA = 0x0E,
        kIntcapA = 0x10,
        kGpioA = 0x12,
        kOlatA = 0x14,
    };
    static constexpr uint8_t kMirror = 0x40;
    static constexpr uint8_t kOdr = 0x04;
    static constexpr uint8_t kIntpol = 0x02;

    Mcp23017Model();

    static bool validRegister(int reg) { return reg >= 0 && reg < kRegisterCount; }

    // One byte transfer; false for a register outside the map.
    bool read(uint8_t reg, uint8_t& value);
    bool write(uint8_t reg, uint8_t value);
    // A register as stored, without a read's side effects (GPIO as a read would give it).
    uint8_t peek(uint8_t reg) const;

    // The levels outside drives on a port's pins (port 0 = A, 1 = B).
    void setInputs(int port, uint8_t levels);
    uint8_t inputs(int port) const { return m_inputs[port & 1]; }

    // Level of a port's INT output (true = high).
    bool intLevel(int port) const;

    // The state file's text (sim_board/hwsim.h) and back; nullopt for malformed text.
    std::string toText() const;
    static std::optional<Mcp23017Model> fromText(const std::string& text);

private:
    uint8_t portValue(int port) const;
    void evaluate(int port, uint8_t before);
    bool intActive(int port) const;

    std::array<uint8_t, kRegisterCount> m_registers{};
    std::array<uint8_t, 2> m_inputs{};
};

}  // namespace kavri::sim_board
