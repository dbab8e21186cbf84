// Results of the register transfers: the controller reaches the FPGA (and the I2C expanders
// behind it) through CheckedRegisterDevice, which counts every failed transfer per thread. An
// operation or a command watches the transfers it makes with TransferWatch and fails when one
// of them failed, so a transfer that did not happen is never answered as done. Each thread
// counts its own: the temperature watch's transfers never fail a command of the SCPI thread.
#pragma once

#include "dal.h"

#include <cstdint>
#include <memory>

namespace bsp {

// The failed register transfers of the calling thread so far, and the last of them.
struct TransferFailures {
    uint64_t count = 0;
    uint32_t address = 0;
    bool write = false;
    int result = DAL_OK;
};
const TransferFailures& threadTransferFailures();

// Watches the calling thread's register transfers from its construction on.
class TransferWatch {
public:
    TransferWatch() : m_start(threadTransferFailures().count) {}
    bool failed() const { return threadTransferFailures().count != m_start; }

private:
    uint64_t m_start;
};

// Passes every operation to the device it owns and counts the failed ones. A single bit is
// read here (not by the device), so a failed read is told from a bit that reads 0.
class CheckedRegisterDevice final : public DalDevice {
public:
    explicit CheckedRegisterDevice(std::unique_ptr<DalDevice> device);

    int regWrite(uint32_t address, uint32_t value) override;
    int regRead(uint32_t address, uint32_t& value) override;
    int blockWrite(uint32_t address, const void* buffer, uint32_t length) override;
    int blockRead(uint32_t address, void* buffer, uint32_t length) override;
    int blockReadWrite(uint32_t address, void* rx, const void* tx, uint32_t length) override;
    int ioctl(uint32_t code, void* data, uint32_t size) override;
    int rmw(uint32_t address, uint32_t mask, uint32_t value) override;
    int setBit(uint32_t address, uint32_t bit) override;
    int clearBit(uint32_t address, uint32_t bit) override;
    int getBit(uint32_t address, uint32_t bit) override;

    // The device the back end opened.
    DalDevice* device() const { return m_device.get(); }

private:
    std::unique_ptr<DalDevice> m_device;
};

}  // namespace bsp
