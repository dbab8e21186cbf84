// Plug-in "regs_backend_recording.so" (backend=recording): the memory back end that also keeps
// every register write and every batch record in the order they came, so a test can check
// what code wrote and in which order, and count the accesses of a sequence.
//
// Device parameters: those of the memory back end (regs_backend_memory.h). A test chooses it
// in dal_config.txt, e.g.
//   Master backend=recording db_path=memory_map.db
// and reaches the record through recordingOf(device) on the device its code opened.
#pragma once

#include "dal.h"

#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

struct RecordedWrite {
    uint32_t address = 0;
    uint32_t value = 0;
    // 0 for a single write (regWrite, read-modify-write, each word of a block write); n for a
    // record of the n-th batch write since the device was opened.
    uint32_t batch = 0;
    int result = DAL_OK;  // what the memory back end answered

    bool operator==(const RecordedWrite& other) const
    {
        return address == other.address && value == other.value && batch == other.batch && result == other.result;
    }
};

// "0x<address>=0x<value>", with the batch and a failed answer when there are: how test failures
// show a write.
inline std::ostream& operator<<(std::ostream& out, const RecordedWrite& write)
{
    out << std::hex << "0x" << write.address << "=0x" << write.value << std::dec;
    if (write.batch) out << " (batch " << write.batch << ")";
    if (write.result != DAL_OK) out << " (answered " << write.result << ")";
    return out;
}

class RecordingDalDevice final : public DalDevice {
public:
    explicit RecordingDalDevice(std::unique_ptr<DalDevice> memory);
    ~RecordingDalDevice() override;

    int regWrite(uint32_t address, uint32_t value) override;
    int regRead(uint32_t address, uint32_t& value) override;
    int blockWrite(uint32_t address, const void* buffer, uint32_t length) override;
    int blockRead(uint32_t address, void* buffer, uint32_t length) override;
    int blockReadWrite(uint32_t address, void* rx, const void* tx, uint32_t length) override;
    int ioctl(uint32_t code, void* data, uint32_t size) override;

    // Every write since the device was opened or last cleared, in order.
    std::vector<RecordedWrite> writes() const;
    // Reads of one address since then.
    uint32_t readCount(uint32_t address) const;
    void clear();

private:
    void note(uint32_t address, uint32_t value, uint32_t batch, int result);
    void noteBlock(uint32_t address, const void* buffer, uint32_t length, int result);

    std::unique_ptr<DalDevice> m_memory;
    mutable std::mutex m_lock;
    std::vector<RecordedWrite> m_writes;
    std::vector<uint32_t> m_reads;
    uint32_t m_batches = 0;
};

// The recording of a device opened with backend=recording; null for any other device.
RecordingDalDevice* recordingOf(DalDevice* device);

extern "C" {
DalDevice* RecordingBackendFactory(const void* cfg);
// Registers RecordingBackendFactory as "recording"; the result of DAL_RegisterBackend.
int DAL_RegisterRecordingBackend();
}
