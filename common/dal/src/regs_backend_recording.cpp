/*
 * Wraps a memory-backed device so that every write and each single-register read is recorded while
 * the wrapped device still performs it. Each write entry keeps the address, value, batch number
 * and the wrapped device's result code; batch 0 marks writes made outside a batch. One mutex
 * guards the write list, the read list and the batch counter, so recording and queries may come
 * from several threads.
 */
#include "regs_backend_recording.h"

#include "regaccess.h"
#include "regs_backend_memory.h"

#include <algorithm>

RecordingDalDevice::RecordingDalDevice(std::unique_ptr<DalDevice> memory) : m_memory(std::move(memory)) {}

RecordingDalDevice::~RecordingDalDevice() = default;

// Called after the write so that its result is known.
void RecordingDalDevice::note(uint32_t address, uint32_t value, uint32_t batch, int result)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_writes.push_back(RecordedWrite{address, value, batch, result});
}

int RecordingDalDevice::regWrite(uint32_t address, uint32_t value)
{
    const int rc = m_memory->regWrite(address, value);
    note(address, value, 0, rc);
    return rc;
}

int RecordingDalDevice::regRead(uint32_t address, uint32_t& value)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The inner scope releases the lock before the wrapped read runs.
        m_reads.push_back(address);
    }
    return m_memory->regRead(address, value);
}

int RecordingDalDevice::blockWrite(uint32_t address, const void* buffer, uint32_t length)
{
    const int rc = m_memory->blockWrite(address, buffer, length);
    noteBlock(address, buffer, length, rc);
    return rc;
}

int RecordingDalDevice::blockRead(uint32_t address, void* buffer, uint32_t length)
{
    // Block reads are forwarded without being recorded.
    return m_memory->blockRead(address, buffer, length);
}

int RecordingDalDevice::blockReadWrite(uint32_t address, void* rx, const void* tx, uint32_t length)
{
    const int rc = m_memory->blockReadWrite(address, rx, tx, length);
    noteBlock(address, tx, length, rc);
    return rc;
}

void RecordingDalDevice::noteBlock(uint32_t address, const void* buffer, uint32_t length, int result)
{
    // Word by word, as the memory back end writes a block.
    if (!buffer) return;
    // Each whole word gets an entry carrying the block's single result code; trailing bytes are
    // skipped, as in the memory device.
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    std::lock_guard<std::mutex> lock(m_lock);
    for (uint32_t i = 0; i < length / 4; ++i)
        m_writes.push_back(RecordedWrite{address + 4 * i, dalLoadLe32(bytes + 4 * i), 0, result});
}

int RecordingDalDevice::ioctl(uint32_t code, void* data, uint32_t size)
{
    const int rc = m_memory->ioctl(code, data, size);
    // Batch writes are recorded whatever their result; other ioctls and calls with null data are
    // only forwarded.
    if (code != DAL_IOCTL_BATCH_WRITE || !data) return rc;
    std::lock_guard<std::mutex> lock(m_lock);
    // Each batch-write call takes the next counter value, which all of its records share.
    const uint32_t batch = ++m_batches;
    const auto* buffer = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < dalBatchRecordCount(size); ++i) {
        RecordedWrite write;
        dalBatchRecord(buffer, i, write.address, write.value);
        write.batch = batch;
        write.result = rc;
        m_writes.push_back(write);
    }
    return rc;
}

std::vector<RecordedWrite> RecordingDalDevice::writes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Returns a copy, so the caller can use it without holding the lock.
    return m_writes;
}

uint32_t RecordingDalDevice::readCount(uint32_t address) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<uint32_t>(std::count(m_reads.begin(), m_reads.end(), address));
}

void RecordingDalDevice::clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_writes.clear();
    m_reads.clear();
}

RecordingDalDevice* recordingOf(DalDevice* device)
{
    // Null when the device is not a recording one.
    return dynamic_cast<RecordingDalDevice*>(device);
}

extern "C" DalDevice* RecordingBackendFactory(const void* cfg)
{
    std::unique_ptr<DalDevice> memory(MemoryBackendFactory(cfg));
    if (!memory) return nullptr;
    // The unique_ptr frees the memory device if building the wrapper throws.
    return std::make_unique<RecordingDalDevice>(std::move(memory)).release();
}

extern "C" DalDevice* DAL_CreatePlugin(const void* cfg)
{
    return RecordingBackendFactory(cfg);
}

extern "C" int DAL_RegisterRecordingBackend()
{
    return DAL_RegisterBackend("recording", RecordingBackendFactory);
}
