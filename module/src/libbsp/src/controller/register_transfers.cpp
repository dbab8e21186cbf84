/*
 * Wraps a DAL device so every transfer result passes through `counted`. That function keeps a
 * per-thread record: a failure count and the address, direction and result of the latest failure.
 * Each thread sees only its own record through threadTransferFailures. Results are handed back
 * unchanged, so callers still act on them.
 */
#include "bsp/register_transfers.h"

namespace bsp {

namespace {

// Thread-local, so concurrent threads never mix their records. Nothing here resets it; the count
// only grows.
thread_local TransferFailures t_failures;

int counted(int result, uint32_t address, bool write)
{
    // Only non-DAL_OK results are counted. Each failure overwrites the details of the one before.
    if (result != DAL_OK) {
        ++t_failures.count;
        t_failures.address = address;
        t_failures.write = write;
        t_failures.result = result;
    }
    return result;
}

}  // namespace

const TransferFailures& threadTransferFailures()
{
    return t_failures;
}

// Takes ownership of the device. Every method dereferences it, so it must not be null.
CheckedRegisterDevice::CheckedRegisterDevice(std::unique_ptr<DalDevice> device) : m_device(std::move(device)) {}

int CheckedRegisterDevice::regWrite(uint32_t address, uint32_t value)
{
    return counted(m_device->regWrite(address, value), address, true);
}

int CheckedRegisterDevice::regRead(uint32_t address, uint32_t& value)
{
    return counted(m_device->regRead(address, value), address, false);
}

int CheckedRegisterDevice::blockWrite(uint32_t address, const void* buffer, uint32_t length)
{
    return counted(m_device->blockWrite(address, buffer, length), address, true);
}

int CheckedRegisterDevice::blockRead(uint32_t address, void* buffer, uint32_t length)
{
    return counted(m_device->blockRead(address, buffer, length), address, false);
}

int CheckedRegisterDevice::blockReadWrite(uint32_t address, void* rx, const void* tx, uint32_t length)
{
    // Counted as a write when a transmit buffer is given, as a read otherwise.
    return counted(m_device->blockReadWrite(address, rx, tx, length), address, tx != nullptr);
}

int CheckedRegisterDevice::ioctl(uint32_t code, void* data, uint32_t size)
{
    // A batch names its first register.
    uint32_t address = 0;
    // For other codes, a null buffer, or an empty batch, the address stays 0. Every ioctl counts
    // as a write.
    uint32_t value = 0;
    if (code == DAL_IOCTL_BATCH_WRITE && data && dalBatchRecordCount(size) > 0)
        dalBatchRecord(static_cast<const uint8_t*>(data), 0, address, value);
    return counted(m_device->ioctl(code, data, size), address, true);
}

int CheckedRegisterDevice::rmw(uint32_t address, uint32_t mask, uint32_t value)
{
    return counted(m_device->rmw(address, mask, value), address, true);
}

int CheckedRegisterDevice::setBit(uint32_t address, uint32_t bit)
{
    return counted(m_device->setBit(address, bit), address, true);
}

int CheckedRegisterDevice::clearBit(uint32_t address, uint32_t bit)
{
    return counted(m_device->clearBit(address, bit), address, true);
}

// Goes through regRead, so a failed read is counted. It then answers 0, the same as a clear bit.
// Only the low 8 bits of `bit` count: 0x105 tests bit 5, and 40 gives 0.
int CheckedRegisterDevice::getBit(uint32_t address, uint32_t bit)
{
    uint32_t value = 0;
    if (regRead(address, value) != DAL_OK) return 0;
    const uint32_t shift = bit & 0xFF;
    return shift < 32 ? static_cast<int>((value >> shift) & 1u) : 0;
}

}  // namespace bsp
