#include "memory_dal_device.h"

#include "memory_map.h"
#include "sim_env/sim_fail.h"

#include <cstdio>
#include <fstream>
#include <iostream>

MemoryDalDevice::MemoryDalDevice(const std::string& mapPath, std::unique_ptr<dal::I2cSimulation> i2c)
    : m_failuresNamed(kavri::simFailureAreaNamed("reg")), m_i2c(std::move(i2c))
{
    loadMemoryMap(mapPath);
    if (m_i2c) m_i2c->initialise(m_storage);
}

MemoryDalDevice::~MemoryDalDevice() = default;

void MemoryDalDevice::loadMemoryMap(const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        std::cerr << "[MemoryBackend] Warning: Could not open " << path << ". Memory will be empty." << std::endl;
        return;
    }
    dal::MemoryMap map = dal::readMemoryMap(in, [&path](unsigned line, const std::string& why) {
        std::cerr << "[MemoryBackend] Warning: " << path << ":" << line << ": " << why << "; line skipped."
                  << std::endl;
    });
    if (in.bad()) {
        std::cerr << "[MemoryBackend] Warning: Could not read " << path << " to its end." << std::endl;
    }
    m_storage = std::move(map.storage);
    m_permissions = std::move(map.permissions);
    std::cout << "[MemoryBackend] Loaded " << m_storage.size() << " registers." << std::endl;
}

namespace {
void refuse(const char* direction, uint32_t address, const char* reason)
{
    std::fprintf(stderr, "[Mem] %s Error: Address 0x%x%s\n", direction, address, reason);
}
}  // namespace

int MemoryDalDevice::checkAccess(uint32_t address, int right) const
{
    const char* direction = right == dal::ACCESS_WRITE ? "Write" : "Read";
    auto access = m_permissions.find(address);
    if (access == m_permissions.end()) {
        refuse(direction, address, " not in map.");
        return DAL_ERR_INVALID_ARG;
    }
    if (!(access->second & right)) {
        refuse(direction, address, right == dal::ACCESS_WRITE ? " is Read-Only." : " is Write-Only.");
        return DAL_ERR_NOT_SUPPORTED;
    }
    return DAL_OK;
}

int MemoryDalDevice::injectedFailure(const char* direction, uint32_t address) const
{
    if (!m_failuresNamed) return DAL_OK;
    char oneRegister[24];
    std::snprintf(oneRegister, sizeof oneRegister, "%s/%x", direction, address);
    const kavri::SimFailure any = kavri::simFailure("reg", direction);
    const kavri::SimFailure byRegister = kavri::simFailure("reg", oneRegister);
    if (byRegister) return byRegister.codeOr(DAL_ERR_GENERAL);
    return any ? any.codeOr(DAL_ERR_GENERAL) : DAL_OK;
}

int MemoryDalDevice::regWrite(uint32_t address, uint32_t value)
{
    if (const int injected = injectedFailure("write", address)) return injected;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_i2c && m_i2c->isView(address)) {
        refuse("Write", address, " is Read-Only.");
        return DAL_ERR_NOT_SUPPORTED;
    }
    const int rc = checkAccess(address, dal::ACCESS_WRITE);
    if (rc != DAL_OK) return rc;
    m_storage[address] = value;
    if (m_i2c && m_i2c->handlesWrite(address)) m_i2c->write(address, value);
    return DAL_OK;
}

int MemoryDalDevice::regRead(uint32_t address, uint32_t& value)
{
    if (const int injected = injectedFailure("read", address)) return injected;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_i2c && m_i2c->isView(address)) {
        value = m_i2c->read(address);
        return DAL_OK;
    }
    const int rc = checkAccess(address, dal::ACCESS_READ);
    if (rc != DAL_OK) return rc;
    value = (m_i2c && m_i2c->handlesRead(address)) ? m_i2c->read(address) : m_storage[address];
    return DAL_OK;
}

int MemoryDalDevice::blockWrite(uint32_t address, const void* buffer, uint32_t length)
{
    if (!buffer && length >= 4) return DAL_ERR_INVALID_ARG;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (uint32_t i = 0; i < length / 4; ++i) {
        const int rc = regWrite(address + 4 * i, dalLoadLe32(bytes + 4 * i));
        if (rc != DAL_OK) return rc;
    }
    return DAL_OK;
}

int MemoryDalDevice::blockRead(uint32_t address, void* buffer, uint32_t length)
{
    if (!buffer && length >= 4) return DAL_ERR_INVALID_ARG;
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < length / 4; ++i) {
        uint32_t word = 0;
        const int rc = regRead(address + 4 * i, word);
        if (rc != DAL_OK) return rc;
        dalStoreLe32(bytes + 4 * i, word);
    }
    return DAL_OK;
}

int MemoryDalDevice::blockReadWrite(uint32_t address, void* rx, const void* tx, uint32_t length)
{
    if (tx) {
        const int rc = blockWrite(address, tx, length);
        if (rc != DAL_OK) return rc;
    }
    return rx ? blockRead(address, rx, length) : DAL_OK;
}

int MemoryDalDevice::ioctl(uint32_t code, void* data, uint32_t size)
{
    if (code == DAL_IOCTL_BATCH_WRITE) return batchWrite(data, size);
    return DAL_ERR_NOT_SUPPORTED;
}

int MemoryDalDevice::batchWrite(const void* data, uint32_t size)
{
    if (!data || size <= DAL_BATCH_RECORD_SIZE) return DAL_ERR_INVALID_ARG;
    const auto* buffer = static_cast<const uint8_t*>(data);
    const uint32_t records = dalBatchRecordCount(size);
    for (uint32_t i = 0; i < records; ++i) {
        uint32_t address = 0;
        uint32_t value = 0;
        dalBatchRecord(buffer, i, address, value);
        const int rc = regWrite(address, value);
        if (rc != DAL_OK) return rc;
    }
    return DAL_OK;
}
