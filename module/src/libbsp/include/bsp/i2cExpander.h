// The FPGA's two I2C masters (AXI IIC register layout) and the three 8-bit IO expanders behind
// them, which drive the band switches, DAC channel lines, DDS reset and clock lines.
//
// Every expander transfer is a sequence of register accesses on one master with status polls
// bounded by 1000 reads (no sleep between reads). A transfer holds its master's lock, so
// transfers of the SCPI thread and the temperature watch never interleave on one master; a
// read-modify-write holds it across the read and the write. Results come back as a status
// apart from the data, and a read-modify-write never writes after a failed read.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "dal.h"

// One register of a master's set-up list.
struct regInit {
    int32_t reg;
    uint8_t val;
};

struct I2CControllerInit {
    uint32_t baseAddr;
    const regInit* initArr;
    uint8_t initSize;
};

constexpr int I2C_CONTROLLER_COUNT = 2;
extern const regInit commonInitArr[8];
extern const I2CControllerInit controllerInitInfo[I2C_CONTROLLER_COUNT];

// Registers of a master, relative to its base.
constexpr uint32_t I2C_REG_INTERRUPT_ENABLE = 0x028;
constexpr uint32_t I2C_REG_CONTROL = 0x100;
constexpr uint32_t I2C_REG_STATUS = 0x104;
constexpr uint32_t I2C_REG_TX_FIFO = 0x108;
constexpr uint32_t I2C_REG_RX_FIFO = 0x10C;
constexpr uint32_t I2C_REG_GPO = 0x124;

// Control values and bits.
constexpr uint32_t I2C_CONTROL_ENABLE = 0x01;        // enabled, no transfer
constexpr uint32_t I2C_CONTROL_WRITE_START = 0x0D;   // start of a write transfer
constexpr uint32_t I2C_CONTROL_READ_RESTART = 0x35;  // repeated start for a read
constexpr uint32_t I2C_CONTROL_RESET_BIT = 2;        // pulsed at set-up and reset

// Status bits.
constexpr uint8_t I2C_STATUS_BUS_BUSY = 0x04;
constexpr uint8_t I2C_STATUS_RX_EMPTY = 0x40;
constexpr uint8_t I2C_STATUS_TX_EMPTY = 0x80;

class I2CController {
public:
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    // Master `index` of controllerInitInfo on the register device; a null device or an index
    // outside the table makes every operation do nothing.
    I2CController(DalDevice* spi, int index);

    I2CController(const I2CController&) = delete;
    I2CController& operator=(const I2CController&) = delete;

    // Interrupts off, enable, pulse of the reset bit. False when the device refused an access
    // or there is none.
    bool init();
    // Resets the IO expanders through master 0's output line (whichever master it is called
    // on): reset pulse of master 0's control, then the line held low for a second. False when
    // the device refused an access or there is none.
    bool reset();

    DalDevice* device() const { return m_spi; }
    uint32_t regBase() const { return m_regBase; }
    const regInit* initArr() const { return m_initArr; }
    uint8_t initSize() const { return m_initSize; }

    // Held by every transfer on this master.
    std::mutex& transferLock() { return m_lock; }

    // Where the set-up waits go; tests record them instead of sleeping.
    void setSleeper(Sleeper sleeper) { m_sleep = std::move(sleeper); }

private:
    DalDevice* m_spi = nullptr;
    uint32_t m_regBase = 0;
    const regInit* m_initArr = nullptr;
    uint8_t m_initSize = 0;
    std::mutex m_lock;
    Sleeper m_sleep;
};

enum ioExpander_type {
    IOEXP_DDS = 0,
    IOEXP_RF = 1,
    IOEXP_CLOCK = 2,
    IOEXP_MAX = 3
};

struct IOExpanderInit {
    uint8_t i2cAddr;    // 7-bit address
    uint8_t direction;  // configuration register: a 1 bit makes the line an input
    int controller;     // index of its master in controllerInitInfo
};

extern const IOExpanderInit expanderInitInfo[IOEXP_MAX];

// Expander registers.
constexpr uint8_t IOEXP_REG_INPUT = 0;
constexpr uint8_t IOEXP_REG_OUTPUT = 1;
constexpr uint8_t IOEXP_REG_CONFIG = 3;

// Outcome of an expander transfer. The numbers of the time-outs are the ones the board's
// diagnostics have always shown.
enum class I2CStatus : uint32_t {
    Ok = 0,
    NoDevice = 0xDEAD,      // no register device or no master
    BusBusy = 0xA001,       // the bus did not become free before the transfer
    AddressPhase = 0xA002,  // the address and register bytes did not go out
    NoData = 0xA003,        // no byte was received
    DeviceError = 0xA0FF,   // the register device refused an access
};

class IOExpander {
public:
    // Expander `index` of expanderInitInfo on the given master (the one its row names, built
    // by the owner of both); an index outside the table makes every operation do nothing.
    IOExpander(int index, I2CController* controller);

    // Writes the direction register.
    I2CStatus init();

    // Up to 1000 reads of the status register until (all mask bits set) equals set. A time-out
    // is logged; a refused status read ends the wait at once. True when the state was reached.
    bool statusWait(uint32_t statusRegister, uint8_t mask, bool set);

    I2CStatus write(uint8_t reg, uint8_t value);
    // value is changed only on success.
    I2CStatus read(uint8_t reg, uint8_t& value);
    // Replaces the mask bits with those of value; nothing is written when the read failed.
    I2CStatus rmw(uint8_t reg, uint8_t mask, uint8_t value);
    // Bit numbers beyond the register change nothing (the register is still read and written).
    I2CStatus setBit(uint8_t reg, uint32_t bit);
    I2CStatus clearBit(uint8_t reg, uint32_t bit);

    uint8_t address() const { return m_i2cAddr; }
    uint8_t direction() const { return m_direction; }
    int index() const { return m_index; }

private:
    enum class Wait {
        Reached,
        TimedOut,
        Refused
    };
    Wait pollStatus(uint32_t statusRegister, uint8_t mask, bool set);
    // Ok when the master's status reached the state; otherwise the transfer is stopped and
    // the answer is onTimeout, or DeviceError when a status read was refused.
    I2CStatus await(uint8_t mask, bool set, I2CStatus onTimeout);
    // Waits for a free bus, then sends the address and register bytes with a start.
    I2CStatus startTransfer(uint8_t reg);
    I2CStatus writeLocked(uint8_t reg, uint8_t value);
    I2CStatus readLocked(uint8_t reg, uint8_t& value);
    bool put(uint32_t offset, uint32_t value);
    // Leaves the master enabled and stopped after a failed step.
    I2CStatus stop(I2CStatus status);
    DalDevice* device() const { return m_i2cCtrl ? m_i2cCtrl->device() : nullptr; }

    I2CController* m_i2cCtrl = nullptr;
    uint8_t m_i2cAddr = 0;  // 7-bit address shifted left by one
    uint8_t m_direction = 0;
    uint8_t m_index = 0;
};
