// Simulated FPGA I2C masters (AXI IIC register layout) with 8-bit IO expanders
// (TCA9534 register set) behind them, for the memory back end.
//
// Configured by the device parameter "i2c_expanders": a comma-separated list of
// "<master base>/<7-bit address>[/<input pin levels>]", e.g.
//   0x10000/0x20,0x11000/0x20,0x11000/0x21/0xFF
// Pin levels (default 0xFF) are what the expander's input lines read.
//
// Registers of a master, relative to its base:
//   0x100 control: bit 0 enable, bit 2 start (rising: start, falling: stop), bit 5 repeated start
//   0x104 status (computed): bit 2 bus busy, bit 6 receive FIFO empty, bit 7 transmit FIFO empty
//   0x108 transmit FIFO, 0x10C receive FIFO (a read takes the oldest byte)
//   0x124 general-purpose output: bit 0 of the lowest master drives every expander's reset
//         line (0 resets them to power-on values and keeps them from answering)
//   0x800 + 4 * address: read-only view of an expander, registers 0..3 in bytes 0..3
// A write transfer: address and register byte in the transmit FIFO, start; the bus is busy;
// clearing the start bit makes the next transmitted byte the last one (the data), then stop.
// A read transfer: address and register byte, start, repeated start, the read address;
// one byte arrives in the receive FIFO; clearing the start bit stops.
// An address nobody answers swallows written bytes and delivers no byte.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dal {

constexpr uint32_t I2C_CONTROL = 0x100;
constexpr uint32_t I2C_STATUS = 0x104;
constexpr uint32_t I2C_TX_FIFO = 0x108;
constexpr uint32_t I2C_RX_FIFO = 0x10C;
constexpr uint32_t I2C_GPO = 0x124;
constexpr uint32_t I2C_EXPANDER_VIEW = 0x800;

constexpr uint32_t I2C_CTRL_ENABLE = 0x01;
constexpr uint32_t I2C_CTRL_START = 0x04;
constexpr uint32_t I2C_CTRL_REPEATED_START = 0x20;
constexpr uint32_t I2C_STATUS_BUSY = 0x04;
constexpr uint32_t I2C_STATUS_RX_EMPTY = 0x40;
constexpr uint32_t I2C_STATUS_TX_EMPTY = 0x80;

// An 8-bit IO expander: 0 input port, 1 output port, 2 polarity inversion, 3 configuration
// (a 1 bit makes the line an input).
class SimExpander {
public:
    explicit SimExpander(uint8_t inputPins) : m_pins(inputPins) {}
    void powerOnReset();
    uint8_t read(uint8_t reg) const;
    void write(uint8_t reg, uint8_t value);
    uint32_t view() const;
    // The register byte of the last write transfer selects the register of later reads.
    void setPointer(uint8_t reg) { m_pointer = reg; }
    uint8_t pointer() const { return m_pointer; }

private:
    uint8_t m_pins;
    uint8_t m_pointer = 0;
    uint8_t m_output = 0xFF;
    uint8_t m_polarity = 0x00;
    uint8_t m_config = 0xFF;
};

class SimI2cMaster {
public:
    void attach(uint8_t address7, SimExpander* expander) { m_expanders[address7] = expander; }
    SimExpander* expander(uint8_t address7) const;

    void writeControl(uint32_t value);
    void writeTransmit(uint8_t byte);
    uint32_t status() const;
    uint8_t readReceive();
    void setExpandersHeld(bool held) { m_expandersHeld = held; }

private:
    enum class Phase {
        Idle,
        Held,
        AwaitAddress,
        Writing,
        Stopping,
        Reading
    };
    void addressByte(uint8_t byte);
    void dataByte(uint8_t byte);

    std::map<uint8_t, SimExpander*> m_expanders;
    bool m_expandersHeld = false;
    uint32_t m_control = 0;
    Phase m_phase = Phase::Idle;
    std::deque<uint8_t> m_tx;
    std::deque<uint8_t> m_rx;
    SimExpander* m_target = nullptr;
    bool m_pointerSet = false;
    bool m_dataWritten = false;
};

// The masters and expanders of one register device. Not thread-safe: the device's
// lock covers every call.
class I2cSimulation {
public:
    // Parses the "i2c_expanders" text; null with `why` set when it is malformed.
    static std::unique_ptr<I2cSimulation> fromSpec(const std::string& spec, std::string& why);

    // True when the access at `address` is the simulation's. Writes also land in the
    // register file by the caller; reads of status, receive FIFO and views come from here.
    bool handlesWrite(uint32_t address) const;
    void write(uint32_t address, uint32_t value);
    bool handlesRead(uint32_t address) const;
    uint32_t read(uint32_t address);
    // Expander views exist only here, outside the register map.
    bool isView(uint32_t address) const;
    // Takes the reset values of the control and output registers from the register file.
    void initialise(const std::map<uint32_t, uint32_t>& registers);

private:
    SimI2cMaster* masterAt(uint32_t address, uint32_t& offset) const;
    void setResetLine(bool released);

    std::map<uint32_t, std::unique_ptr<SimI2cMaster>> m_masters;
    std::vector<std::unique_ptr<SimExpander>> m_expanders;
};

}  // namespace dal
