/*
 * Models a two-port I/O expander's registers, in which the pin value of a port is its latch on
 * output bits and its externally set inputs, XORed with IPOL, on input bits. Writes, reads of GPIO
 * or INTCAP, and changes to the external inputs all pass through evaluate. evaluate sets the
 * port's interrupt flags and captures the port value when the first flag rises. The INT pin levels
 * are derived from those flags and the shared IOCON byte. toText and fromText write the registers,
 * inputs and INT levels as hex lines and read back only what is stored.
 */
#include "sim_board/mcp23017_model.h"

#include "sim_board/board_state.h"

#include <cstdio>

namespace kavri::sim_board {

namespace {

// Bank 0 puts the A and B registers of a pair side by side.
constexpr uint8_t regOf(uint8_t base, int port)
{
    // port & 1 keeps any port number in 0..1, so port 3 picks the B register.
    return static_cast<uint8_t>(base + (port & 1));
}

int portOf(uint8_t reg)
{
    // Gives 0 for even and 1 for odd addresses, which agrees with regOf only while each pair
    // starts at an even address.
    return reg & 1;
}

bool isPair(uint8_t reg, uint8_t base)
{
    return reg == base || reg == base + 1;
}

}  // namespace

Mcp23017Model::Mcp23017Model()
{
    // IODIR starts as 0xFF on both ports, so every pin is an input and portValue first shows
    // m_inputs rather than OLAT.
    m_registers[kIodirA] = 0xFF;
    m_registers[kIodirA + 1] = 0xFF;
}

uint8_t Mcp23017Model::portValue(int port) const
{
    const uint8_t direction = m_registers[regOf(kIodirA, port)];
    const uint8_t inputs = static_cast<uint8_t>(m_inputs[port] ^ m_registers[regOf(kIpolA, port)]);
    // Example: direction 0x0F, OLAT 0xA5, inputs 0x3C and IPOL 0 give (0xA5 & 0xF0) | (0x3C &
    // 0x0F) = 0xAC.
    return static_cast<uint8_t>((m_registers[regOf(kOlatA, port)] & ~direction) | (inputs & direction));
}

// Raises the interrupts that the port's value (`before` being the value it had) calls for.
void Mcp23017Model::evaluate(int port, uint8_t before)
{
    const uint8_t now = portValue(port);
    // Only input pins with GPINTEN set can interrupt, because IODIR masks out the output bits.
    const uint8_t enabled = m_registers[regOf(kGpintenA, port)] & m_registers[regOf(kIodirA, port)];
    const uint8_t compare = m_registers[regOf(kIntconA, port)];
    const uint8_t changed = (now ^ before) & enabled & ~compare;
    // Pins with INTCON set raise a flag while they differ from DEFVAL. For example, DEFVAL 0x00,
    // INTCON 0x01 and now 0x01 give differs 0x01.
    const uint8_t differs = (now ^ m_registers[regOf(kDefvalA, port)]) & enabled & compare;
    const uint8_t raised = changed | differs;
    uint8_t& flags = m_registers[regOf(kIntfA, port)];
    // Nothing new beyond the flags already set means INTCAP is left alone.
    if (!(raised & ~flags)) return;
    // INTCAP is taken only when the flags go from zero to nonzero, so it keeps the value from the
    // first interrupt until the flags are cleared.
    if (flags == 0) m_registers[regOf(kIntcapA, port)] = now;
    flags |= raised;
}

bool Mcp23017Model::read(uint8_t reg, uint8_t& value)
{
    if (!validRegister(reg)) return false;
    // The value is taken before the flags are cleared, so an INTCAP read returns the capture that
    // belongs to the pending interrupt.
    value = peek(reg);
    if (isPair(reg, kGpioA) || isPair(reg, kIntcapA)) {
        const int port = portOf(reg);
        // Passing the current value as before rules out change interrupts. A pin that still
        // differs from DEFVAL raises its flag again at once and recaptures INTCAP.
        m_registers[regOf(kIntfA, port)] = 0;
        evaluate(port, portValue(port));
    }
    return true;
}

bool Mcp23017Model::write(uint8_t reg, uint8_t value)
{
    if (!validRegister(reg)) return false;
    // Writes to INTF and INTCAP succeed but change nothing.
    if (isPair(reg, kIntfA) || isPair(reg, kIntcapA)) return true;  // read-only
    if (isPair(reg, kIoconA)) {
        // Both IOCON addresses hold the same byte, which is why intActive and intLevel read only
        // kIoconA.
        m_registers[kIoconA] = m_registers[kIoconB] = value;
        return true;
    }
    const int port = portOf(reg);
    const uint8_t before = portValue(port);
    // A GPIO write is stored in OLAT, so it shows only on output pins.
    m_registers[isPair(reg, kGpioA) ? regOf(kOlatA, port) : reg] = value;
    // A configuration change is no pin change: only compare-to-DEFVAL pins may interrupt.
    evaluate(port, isPair(reg, kGpioA) || isPair(reg, kOlatA) ? before : portValue(port));
    return true;
}

uint8_t Mcp23017Model::peek(uint8_t reg) const
{
    if (!validRegister(reg)) return 0;
    // GPIO is computed from the pins and is never read from m_registers.
    if (isPair(reg, kGpioA)) return portValue(portOf(reg));
    return m_registers[reg];
}

void Mcp23017Model::setInputs(int port, uint8_t levels)
{
    port &= 1;
    const uint8_t before = portValue(port);
    m_inputs[port] = levels;
    evaluate(port, before);
}

bool Mcp23017Model::intActive(int port) const
{
    // With MIRROR set, a flag on either port activates both INT outputs.
    if (m_registers[kIoconA] & kMirror) return (m_registers[kIntfA] | m_registers[kIntfA + 1]) != 0;
    return m_registers[regOf(kIntfA, port)] != 0;
}

bool Mcp23017Model::intLevel(int port) const
{
    const bool active = intActive(port & 1);
    // ODR reports the line as low while active and high while released, and INTPOL is ignored.
    if (m_registers[kIoconA] & kOdr) return !active;
    const bool activeHigh = (m_registers[kIoconA] & kIntpol) != 0;
    return active ? activeHigh : !activeHigh;
}

std::string Mcp23017Model::toText() const
{
    std::string text;
    char line[32];
    for (unsigned reg = 0; reg < kRegisterCount; ++reg) {
        std::snprintf(line, sizeof line, "%02x %02x\n", reg, peek(static_cast<uint8_t>(reg)));
        text += line;
    }
    for (int port = 0; port < 2; ++port) {
        std::snprintf(line, sizeof line, "inputs %c %02x\n", port ? 'b' : 'a', m_inputs[port]);
        text += line;
    }
    for (int port = 0; port < 2; ++port)
        text += std::string("int ") + (port ? "b " : "a ") + (intLevel(port) ? "high\n" : "low\n");
    return text;
}

std::optional<Mcp23017Model> Mcp23017Model::fromText(const std::string& text)
{
    Mcp23017Model model;
    for (const std::string_view line : linesOf(text)) {
        const std::vector<std::string_view> words = wordsOf(line);
        if (words.empty()) continue;
        if (words.size() == 3 && words[0] == "inputs" && (words[1] == "a" || words[1] == "b")) {
            const std::optional<unsigned> levels = parseHex(words[2], 0xFF);
            if (!levels) return std::nullopt;
            // words[1] == "b" converts to index 1 and "a" to index 0.
            model.m_inputs[words[1] == "b"] = static_cast<uint8_t>(*levels);
            continue;
        }
        if (words.size() == 3 && words[0] == "int") continue;  // derived from the rest
        const std::optional<unsigned> reg = words.size() == 2 ? parseHex(words[0], kRegisterCount - 1) : std::nullopt;
        const std::optional<unsigned> value = reg ? parseHex(words[1], 0xFF) : std::nullopt;
        // A line that is not an inputs or int line, a two-word register line with a two-character
        // address, rejects the whole text.
        if (!value || words[0].size() != 2) return std::nullopt;
        // GPIO lines show the port; what is stored is OLAT.
        const auto r = static_cast<uint8_t>(*reg);
        if (isPair(r, kIoconA))
            model.m_registers[kIoconA] = model.m_registers[kIoconB] = static_cast<uint8_t>(*value);
        else if (!isPair(r, kGpioA))
            model.m_registers[r] = static_cast<uint8_t>(*value);
    }
    // evaluate is not run here, so the flags and INTCAP are exactly what the text held.
    return model;
}

}  // namespace kavri::sim_board
