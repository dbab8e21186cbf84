/*
 * Drives I/O expander chips through an I2C master whose registers are reached through a DalDevice.
 * I2CController takes one master's register base from controllerInitInfo, sets the master up and
 * pulses the shared reset line of the expanders. IOExpander takes one chip's bus address and
 * direction byte from expanderInitInfo and runs register transfers through its controller. Each
 * transfer is built from FIFO writes and status-register polls: startTransfer queues the address
 * and register bytes, then writeLocked or readLocked completes the transaction. The controller's
 * transfer lock is held for the whole of each write, read and read-modify-write.
 */
#include "bsp/i2cExpander.h"

#include <thread>

#include "bsp_log.h"

namespace {

const char* const kLogSource = "i2cExpander";

// Status polls per wait; each poll is one register read.
constexpr int kStatusPolls = 1000;

// The set-up pulse of the control register's reset bit, and the reset of the expanders.
constexpr std::chrono::milliseconds kSetupPulse{1};
constexpr std::chrono::milliseconds kResetPulse{100};
constexpr std::chrono::milliseconds kExpanderResetHold{1000};

}  // namespace

const regInit commonInitArr[8] = {
    {0x128, 0x71}, {0x12C, 0x71}, {0x130, 0x71}, {0x134, 0x32},
    {0x138, 0xEE}, {0x13C, 0x96}, {0x140, 0xF6}, {0x144, 0x26},
};

// Indexed by master number. Each row gives the master's register base, its set-up table and that
// table's length of 8.
const I2CControllerInit controllerInitInfo[I2C_CONTROLLER_COUNT] = {
    {0x10000, commonInitArr, 8},
    {0x11000, commonInitArr, 8},
};

// Indexed by expander number. The first field is the 7-bit bus address and the second is the
// direction byte that init writes to the configuration register.
const IOExpanderInit expanderInitInfo[IOEXP_MAX] = {
    {0x20, 0x00, 0},  // IOEXP_DDS
    {0x20, 0x00, 1},  // IOEXP_RF
    {0x21, 0x70, 1},  // IOEXP_CLOCK
};

I2CController::I2CController(DalDevice* spi, int index)
    : m_sleep([](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); })
{
    // An out-of-range index is logged and returns before any member is taken from the table.
    if (index < 0 || index >= I2C_CONTROLLER_COUNT) {
        BSP_LOG(LogLevel_ERROR, "I2CController: no master %d", index);
        return;
    }
    const I2CControllerInit& row = controllerInitInfo[index];
    m_spi = spi;
    m_regBase = row.baseAddr;
    m_initArr = row.initArr;
    m_initSize = row.initSize;
    BSP_LOG(LogLevel_INFO, "I2CController initialized at base 0x%08x", m_regBase);
}

bool I2CController::init()
{
    if (!m_spi) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    const uint32_t control = m_regBase + I2C_REG_CONTROL;
    // The steps chain through ok, so the first failed register access skips every later one,
    // including the sleep of the reset pulse.
    bool ok = m_spi->regWrite(m_regBase + I2C_REG_INTERRUPT_ENABLE, 0) == DAL_OK;
    ok = ok && m_spi->regWrite(control, I2C_CONTROL_ENABLE) == DAL_OK;
    ok = ok && m_spi->setBit(control, I2C_CONTROL_RESET_BIT) == DAL_OK;
    if (ok) m_sleep(kSetupPulse);
    ok = ok && m_spi->clearBit(control, I2C_CONTROL_RESET_BIT) == DAL_OK;
    if (!ok) BSP_LOG(LogLevel_ERROR, "I2C master at 0x%05x: set-up failed", m_regBase);
    return ok;
}

bool I2CController::reset()
{
    if (!m_spi) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    // The expanders' reset line is master 0's output bit 0, whichever master is asked.
    const uint32_t base = controllerInitInfo[0].baseAddr;
    const uint32_t control = base + I2C_REG_CONTROL;
    const uint32_t output = base + I2C_REG_GPO;
    // The sequence is a 100 ms pulse of the control reset bit, then the output written 0 for 1 s,
    // then written back to 1.
    bool ok = m_spi->setBit(control, I2C_CONTROL_RESET_BIT) == DAL_OK;
    if (ok) m_sleep(kResetPulse);
    ok = ok && m_spi->clearBit(control, I2C_CONTROL_RESET_BIT) == DAL_OK;
    ok = ok && m_spi->regWrite(output, 0) == DAL_OK;
    if (ok) m_sleep(kExpanderResetHold);
    ok = ok && m_spi->regWrite(output, 1) == DAL_OK;
    if (ok) {
        BSP_LOG(LogLevel_INFO, "IO Expanders reset");
    } else {
        BSP_LOG(LogLevel_ERROR, "IO Expanders reset failed");
    }
    return ok;
}

IOExpander::IOExpander(int index, I2CController* controller)
{
    if (index < 0 || index >= IOEXP_MAX) {
        BSP_LOG(LogLevel_ERROR, "IOExpander: no expander %d", index);
        return;
    }
    const IOExpanderInit& row = expanderInitInfo[index];
    m_i2cCtrl = controller;
    // Shifting the 7-bit address left leaves bit 0 free for the read flag. For example, 0x21
    // becomes 0x42, and its read form in readLocked is 0x43.
    m_i2cAddr = static_cast<uint8_t>(row.i2cAddr << 1);
    m_direction = row.direction;
    m_index = static_cast<uint8_t>(index);
}

I2CStatus IOExpander::init()
{
    I2CStatus status = write(IOEXP_REG_CONFIG, m_direction);
    if (status == I2CStatus::Ok) {
        BSP_LOG(LogLevel_INFO, "IO Expander %d init completed", m_index);
    } else {
        BSP_LOG(LogLevel_ERROR, "IO Expander %d init failed (0x%x)", m_index, static_cast<unsigned>(status));
    }
    return status;
}

bool IOExpander::statusWait(uint32_t statusRegister, uint8_t mask, bool set)
{
    return pollStatus(statusRegister, mask, set) == Wait::Reached;
}

IOExpander::Wait IOExpander::pollStatus(uint32_t statusRegister, uint8_t mask, bool set)
{
    DalDevice* dev = device();
    if (!dev) return Wait::Refused;
    for (int poll = 0; poll < kStatusPolls; ++poll) {
        uint32_t status = 0;
        if (dev->regRead(statusRegister, status) != DAL_OK) {
            BSP_LOG(LogLevel_ERROR, "I2C status read failed at 0x%05x", statusRegister);
            return Wait::Refused;
        }
        // A wait for set succeeds only when every mask bit is 1. A wait for clear succeeds when
        // any mask bit is 0. For example, mask 0x3 with status 0x1 satisfies a wait for clear.
        if (((status & mask) == mask) == set) return Wait::Reached;
    }
    BSP_LOG(LogLevel_WARN, "I2C Time Out. bit %d stays %s\n", mask, set ? "low" : "high");
    return Wait::TimedOut;
}

I2CStatus IOExpander::await(uint8_t mask, bool set, I2CStatus onTimeout)
{
    // A timeout returns the caller's chosen status, while a refused read or missing device maps to
    // DeviceError. Both paths send stop first.
    switch (pollStatus(m_i2cCtrl->regBase() + I2C_REG_STATUS, mask, set)) {
    case Wait::Reached:
        return I2CStatus::Ok;
    case Wait::TimedOut:
        return stop(onTimeout);
    case Wait::Refused:
        break;
    }
    return stop(I2CStatus::DeviceError);
}

I2CStatus IOExpander::startTransfer(uint8_t reg)
{
    // The bus-busy bit must clear before anything is queued, or the transfer ends with BusBusy.
    I2CStatus status = await(I2C_STATUS_BUS_BUSY, false, I2CStatus::BusBusy);
    if (status != I2CStatus::Ok) return status;
    if (!put(I2C_REG_TX_FIFO, m_i2cAddr) || !put(I2C_REG_TX_FIFO, reg) ||
        !put(I2C_REG_CONTROL, I2C_CONTROL_WRITE_START))
        return stop(I2CStatus::DeviceError);
    return I2CStatus::Ok;
}

bool IOExpander::put(uint32_t offset, uint32_t value)
{
    // There is no device check here. write, read and rmw make that check before taking the lock.
    return device()->regWrite(m_i2cCtrl->regBase() + offset, value) == DAL_OK;
}

I2CStatus IOExpander::stop(I2CStatus status)
{
    // Writing only the enable value drops the start and restart bits. The put result is ignored,
    // so the status passed in is always returned.
    put(I2C_REG_CONTROL, I2C_CONTROL_ENABLE);
    return status;
}

I2CStatus IOExpander::write(uint8_t reg, uint8_t value)
{
    if (!device()) return I2CStatus::NoDevice;
    std::lock_guard<std::mutex> lock(m_i2cCtrl->transferLock());
    return writeLocked(reg, value);
}

I2CStatus IOExpander::read(uint8_t reg, uint8_t& value)
{
    if (!device()) return I2CStatus::NoDevice;
    std::lock_guard<std::mutex> lock(m_i2cCtrl->transferLock());
    return readLocked(reg, value);
}

I2CStatus IOExpander::rmw(uint8_t reg, uint8_t mask, uint8_t value)
{
    if (!device()) return I2CStatus::NoDevice;
    std::lock_guard<std::mutex> lock(m_i2cCtrl->transferLock());
    uint8_t current = 0;
    I2CStatus status = readLocked(reg, current);
    if (status != I2CStatus::Ok) {
        BSP_LOG(LogLevel_ERROR, "IO Expander %d: register %u not changed, read failed (0x%x)", m_index, reg,
                static_cast<unsigned>(status));
        return status;
    }
    // Only the mask bits take value. For example, current 0xF0, mask 0x03 and value 0x01 give
    // 0xF1.
    return writeLocked(reg, static_cast<uint8_t>((current & ~mask) | (value & mask)));
}

I2CStatus IOExpander::setBit(uint8_t reg, uint32_t bit)
{
    // A bit of 8 or more gives mask 0, and rmw then reads the register and writes it back
    // unchanged.
    const uint8_t mask = bit < 8 ? static_cast<uint8_t>(1u << bit) : 0;
    return rmw(reg, mask, mask);
}

I2CStatus IOExpander::clearBit(uint8_t reg, uint32_t bit)
{
    const uint8_t mask = bit < 8 ? static_cast<uint8_t>(1u << bit) : 0;
    return rmw(reg, mask, 0);
}

I2CStatus IOExpander::writeLocked(uint8_t reg, uint8_t value)
{
    I2CStatus status = startTransfer(reg);
    // The bus turns busy once the address and register bytes are on their way.
    if (status == I2CStatus::Ok) status = await(I2C_STATUS_BUS_BUSY, true, I2CStatus::AddressPhase);
    if (status != I2CStatus::Ok) return status;
    // Dropping the start bit makes the data byte the last one of the transfer.
    if (!put(I2C_REG_CONTROL, I2C_CONTROL_ENABLE) || !put(I2C_REG_TX_FIFO, value)) return stop(I2CStatus::DeviceError);
    return I2CStatus::Ok;
}

I2CStatus IOExpander::readLocked(uint8_t reg, uint8_t& value)
{
    I2CStatus status = startTransfer(reg);
    // After the register byte leaves the TX FIFO, a repeated start with the read form of the
    // address switches direction. The code then waits for a byte in the RX FIFO.
    if (status == I2CStatus::Ok) status = await(I2C_STATUS_TX_EMPTY, true, I2CStatus::AddressPhase);
    if (status != I2CStatus::Ok) return status;
    if (!put(I2C_REG_CONTROL, I2C_CONTROL_READ_RESTART) || !put(I2C_REG_TX_FIFO, m_i2cAddr | 1u))
        return stop(I2CStatus::DeviceError);
    status = await(I2C_STATUS_RX_EMPTY, false, I2CStatus::NoData);
    if (status != I2CStatus::Ok) return status;
    uint32_t received = 0;
    // Control returns to enable before the RX FIFO is read. Only the low 8 bits of the received
    // word are kept.
    if (!put(I2C_REG_CONTROL, I2C_CONTROL_ENABLE) ||
        device()->regRead(m_i2cCtrl->regBase() + I2C_REG_RX_FIFO, received) != DAL_OK)
        return stop(I2CStatus::DeviceError);
    value = static_cast<uint8_t>(received);
    return I2CStatus::Ok;
}
