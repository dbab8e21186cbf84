/*
 * Simulates I2C masters driven through memory-mapped registers, each with 8-bit expanders attached
 * by 7-bit address. I2cSimulation owns every master and expander, finds the master whose 4 KiB
 * window holds an address, and turns control and transmit-FIFO writes into calls on SimI2cMaster.
 * The master runs a small phase machine: the first byte after a start is the address, the next
 * sets the expander's register pointer, later ones write that register, and a read address pushes
 * one register byte into the receive FIFO. A reset line, driven from the lowest master, restores
 * every expander and makes all masters ignore them until it is released.
 */
#include "i2c_sim.h"

#include "memory_map.h"

namespace dal {

namespace {

constexpr size_t kFifoDepth = 16;
constexpr uint32_t kWindow = 0x1000;
// End of the view area: 0x80 slots of 4 bytes, one per 7-bit address, so the view offsets run from
// 0x800 to 0x9FC.
constexpr uint32_t kViewEnd = I2C_EXPANDER_VIEW + 0x80 * 4;

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    while (true) {
        const size_t at = text.find(separator);
        parts.push_back(trimmed(text.substr(0, at)));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Once 16 bytes are queued, further bytes are dropped without notice.
void pushBounded(std::deque<uint8_t>& fifo, uint8_t byte)
{
    if (fifo.size() < kFifoDepth) fifo.push_back(byte);
}

}  // namespace

void SimExpander::powerOnReset()
{
    // The pin levels come from the spec and are left untouched by a reset.
    m_output = 0xFF;
    m_polarity = 0x00;
    m_config = 0xFF;
    m_pointer = 0;
}

uint8_t SimExpander::read(uint8_t reg) const
{
    switch (reg) {
    case 0:
        // Input lines show the pin levels and output lines show the output latch, and polarity
        // then applies to the whole byte. For example, pins 0xF0, config 0x0F, output 0xAA and
        // polarity 0 read (0xF0 & 0x0F) | (0xAA & 0xF0) = 0xA0.
        return static_cast<uint8_t>(((m_pins & m_config) | (m_output & ~m_config)) ^ m_polarity);
    case 1:
        return m_output;
    case 2:
        return m_polarity;
    case 3:
        return m_config;
    default:
        return 0;
    }
}

void SimExpander::write(uint8_t reg, uint8_t value)
{
    switch (reg) {
    case 1:
        m_output = value;
        break;
    case 2:
        m_polarity = value;
        break;
    case 3:
        m_config = value;
        break;
    default:  // the input port and unknown registers ignore writes
        break;
    }
}

uint32_t SimExpander::view() const
{
    // Packs registers 0 to 3 from the low byte up; with the values above this gives 0x0F00AAA0.
    return static_cast<uint32_t>(read(0)) | static_cast<uint32_t>(read(1)) << 8 | static_cast<uint32_t>(read(2)) << 16 |
           static_cast<uint32_t>(read(3)) << 24;
}

SimExpander* SimI2cMaster::expander(uint8_t address7) const
{
    auto it = m_expanders.find(address7);
    return it == m_expanders.end() ? nullptr : it->second;
}

void SimI2cMaster::writeControl(uint32_t value)
{
    // m_control is stored before the enable test, so the next write detects edges against this
    // value even when this write disabled the master.
    const uint32_t old = m_control;
    m_control = value;
    // Clearing enable aborts any transfer and empties both FIFOs.
    if (!(value & I2C_CTRL_ENABLE)) {
        m_phase = Phase::Idle;
        m_tx.clear();
        m_rx.clear();
        m_target = nullptr;
        return;
    }
    const bool startNow = (value & I2C_CTRL_START) != 0;
    const bool startBefore = (old & I2C_CTRL_START) != 0;
    // On a rising start the first queued byte is the address. The remaining queued bytes go out as
    // data only for a write; a read discards them. With nothing queued, the bus waits in Held for
    // the address byte.
    if (startNow && !startBefore) {
        if (m_tx.empty()) {
            m_phase = Phase::Held;
            return;
        }
        addressByte(m_tx.front());
        m_tx.pop_front();
        while (!m_tx.empty()) {
            if (m_phase == Phase::Writing) dataByte(m_tx.front());
            m_tx.pop_front();
        }
    } else if (startNow && (value & I2C_CTRL_REPEATED_START) && !(old & I2C_CTRL_REPEATED_START)) {
        // A repeated-start edge while start stays set makes the next transmitted byte a fresh
        // address, such as the read address of a register read.
        m_phase = Phase::AwaitAddress;
    } else if (!startNow && startBefore) {
        // A write whose data byte has not gone out yet sends it after the stop request.
        m_phase = (m_phase == Phase::Writing && !m_dataWritten) ? Phase::Stopping : Phase::Idle;
    }
}

// Traced write transfer: queue 0x40 and 0x01, then write control 0x05, which addresses 0x20 for
// writing and sets pointer 1. Writing 0x01 makes start fall with no data sent yet, so the phase
// becomes Stopping. Transmitting 0x55 then writes it to the output register and returns to Idle.
void SimI2cMaster::writeTransmit(uint8_t byte)
{
    switch (m_phase) {
    case Phase::Idle:
        // Before a start, bytes wait in the queue for the rising edge.
        pushBounded(m_tx, byte);
        break;
    case Phase::Held:
    case Phase::AwaitAddress:
        addressByte(byte);
        break;
    case Phase::Writing:
        dataByte(byte);
        break;
    case Phase::Stopping:
        dataByte(byte);
        m_phase = Phase::Idle;
        break;
    // During a read, transmitted bytes are ignored until the stop.
    case Phase::Reading:
        break;
    }
}

void SimI2cMaster::addressByte(uint8_t byte)
{
    // While the reset line is held no expander answers; with a null target the transfer still runs
    // and consumes its bytes with no effect.
    m_target = m_expandersHeld ? nullptr : expander(static_cast<uint8_t>(byte >> 1));
    // Each address restarts the pointer-then-data sequence of dataByte.
    m_pointerSet = false;
    m_dataWritten = false;
    if (byte & 1) {
        m_phase = Phase::Reading;
        // Each read address yields one register byte, taken at the pointer that the preceding
        // write set; nothing arrives when no expander answers.
        if (m_target) pushBounded(m_rx, m_target->read(m_target->pointer()));
    } else {
        m_phase = Phase::Writing;
    }
}

void SimI2cMaster::dataByte(uint8_t byte)
{
    // The first data byte after an address is the register pointer even with no target, so later
    // bytes are counted the same way.
    if (!m_pointerSet) {
        m_pointerSet = true;
        if (m_target) m_target->setPointer(byte);
        return;
    }
    // Marks that the write carried data, so a stop does not wait for one more byte.
    m_dataWritten = true;
    if (m_target) m_target->write(m_target->pointer(), byte);
}

uint32_t SimI2cMaster::status() const
{
    uint32_t value = 0;
    // Held, AwaitAddress and every transfer phase report busy.
    if (m_phase != Phase::Idle) value |= I2C_STATUS_BUSY;
    if (m_rx.empty()) value |= I2C_STATUS_RX_EMPTY;
    if (m_tx.empty()) value |= I2C_STATUS_TX_EMPTY;
    return value;
}

uint8_t SimI2cMaster::readReceive()
{
    // An empty receive FIFO reads as 0.
    if (m_rx.empty()) return 0;
    const uint8_t byte = m_rx.front();
    m_rx.pop_front();
    return byte;
}

std::unique_ptr<I2cSimulation> I2cSimulation::fromSpec(const std::string& spec, std::string& why)
{
    auto simulation = std::make_unique<I2cSimulation>();
    // Items and fields are trimmed of spaces and tabs; an empty spec or a trailing comma gives an
    // empty item, which fails the parse.
    for (std::string_view item : split(spec, ',')) {
        const std::vector<std::string_view> parts = split(item, '/');
        uint32_t base = 0;
        uint32_t address = 0;
        uint32_t pins = 0xFF;
        if (parts.size() < 2 || parts.size() > 3 || !parseHex32(parts[0], base) || !parseHex32(parts[1], address) ||
            (parts.size() == 3 && !parseHex32(parts[2], pins))) {
            why = "'" + std::string(item) + "' is not <master base>/<7-bit address>[/<input pins>] in 0x notation";
            return nullptr;
        }
        // For example, "0x11000/0x21/0x0F" passes: base 0x11 * 0x1000, address 0x21, pins 0x0F.
        if (base % kWindow != 0 || address > 0x7F || pins > 0xFF) {
            why = "'" + std::string(item) +
                  "': the master base must start a 4 KiB window, the address be at most 0x7F, the pins at most 0xFF";
            return nullptr;
        }
        // Items with the same base share one master; an address may repeat on different masters
        // but not on the same one.
        auto& master = simulation->m_masters[base];
        if (!master) master = std::make_unique<SimI2cMaster>();
        if (master->expander(static_cast<uint8_t>(address))) {
            why = "'" + std::string(item) + "' names an expander twice";
            return nullptr;
        }
        // The simulation owns the expanders; masters hold raw pointers that stay valid for its
        // lifetime.
        simulation->m_expanders.push_back(std::make_unique<SimExpander>(static_cast<uint8_t>(pins)));
        master->attach(static_cast<uint8_t>(address), simulation->m_expanders.back().get());
    }
    return simulation;
}

SimI2cMaster* I2cSimulation::masterAt(uint32_t address, uint32_t& offset) const
{
    // upper_bound finds the first base above the address, and stepping back gives the greatest
    // base not above it. With bases 0x10000 and 0x11000, address 0x11108 maps to 0x11000 with
    // offset 0x108, while 0x12000 gives offset 0x1000 and no master.
    auto it = m_masters.upper_bound(address);
    if (it == m_masters.begin()) return nullptr;
    --it;
    if (address - it->first >= kWindow) return nullptr;
    offset = address - it->first;
    return it->second.get();
}

bool I2cSimulation::handlesWrite(uint32_t address) const
{
    uint32_t offset = 0;
    // General-purpose output writes are claimed for every master, but only the lowest master acts
    // on them in write.
    return masterAt(address, offset) && (offset == I2C_CONTROL || offset == I2C_TX_FIFO || offset == I2C_GPO);
}

void I2cSimulation::write(uint32_t address, uint32_t value)
{
    uint32_t offset = 0;
    SimI2cMaster* master = masterAt(address, offset);
    if (!master) return;
    // begin() is the master with the lowest base, the only one whose bit 0 drives the reset line.
    if (offset == I2C_CONTROL)
        master->writeControl(value);
    else if (offset == I2C_TX_FIFO)
        master->writeTransmit(static_cast<uint8_t>(value));
    else if (offset == I2C_GPO && master == m_masters.begin()->second.get())
        setResetLine((value & 1) != 0);
}

bool I2cSimulation::handlesRead(uint32_t address) const
{
    uint32_t offset = 0;
    if (!masterAt(address, offset)) return false;
    // Control and general-purpose output reads are served from the register file.
    return offset == I2C_STATUS || offset == I2C_RX_FIFO || isView(address);
}

uint32_t I2cSimulation::read(uint32_t address)
{
    uint32_t offset = 0;
    SimI2cMaster* master = masterAt(address, offset);
    if (!master) return 0;
    if (offset == I2C_STATUS) return master->status();
    if (offset == I2C_RX_FIFO) return master->readReceive();
    // View offset 0x880 selects address (0x880 - 0x800) / 4 = 0x20.
    const SimExpander* expander =
        isView(address) ? master->expander(static_cast<uint8_t>((offset - I2C_EXPANDER_VIEW) / 4)) : nullptr;
    return expander ? expander->view() : 0;
}

bool I2cSimulation::isView(uint32_t address) const
{
    uint32_t offset = 0;
    const SimI2cMaster* master = masterAt(address, offset);
    // Only aligned slots with an attached expander count as views; other offsets in the area stay
    // ordinary register addresses.
    if (!master || offset < I2C_EXPANDER_VIEW || offset >= kViewEnd || offset % 4 != 0) return false;
    return master->expander(static_cast<uint8_t>((offset - I2C_EXPANDER_VIEW) / 4)) != nullptr;
}

void I2cSimulation::initialise(const std::map<uint32_t, uint32_t>& registers)
{
    for (auto& [base, master] : m_masters) {
        auto control = registers.find(base + I2C_CONTROL);
        // Replaying each control reset value lets a map that starts a master enabled take effect.
        if (control != registers.end()) master->writeControl(control->second);
    }
    if (m_masters.empty()) return;
    auto gpo = registers.find(m_masters.begin()->first + I2C_GPO);
    // With no output register in the map the line starts released; a reset value with bit 0 clear
    // starts the expanders reset and held.
    setResetLine(gpo == registers.end() || (gpo->second & 1) != 0);
}

void I2cSimulation::setResetLine(bool released)
{
    if (!released) {
        // Reset is applied only on assertion; releasing the line keeps the current register
        // values.
        for (auto& expander : m_expanders) expander->powerOnReset();
    }
    // The hold takes effect at each master's next address byte, where the target is chosen.
    for (auto& [base, master] : m_masters) master->setExpandersHeld(!released);
}

}  // namespace dal
