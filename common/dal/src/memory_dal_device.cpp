/*
 * Implements a register device backed by an in-memory table loaded from a register map, with
 * per-address access rights and optional I2C simulation. Every single, block and batch write
 * reduces to regWrite, and every block read to regRead. Failure injection, locking, access checks
 * and I2C routing therefore run once per word in those two methods. The constructor fills the
 * table first and then passes its reset values to the I2C simulation.
 */
#include "memory_dal_device.h"

#include "memory_map.h"
#include "sim_env/sim_fail.h"

#include <cstdio>
#include <fstream>
#include <iostream>

// Whether failure injection names the "reg" area is read once here, so injectedFailure can skip
// its lookups when it does not.
MemoryDalDevice::MemoryDalDevice(const std::string& mapPath, std::unique_ptr<dal::I2cSimulation> i2c)
    : m_failuresNamed(kavri::simFailureAreaNamed("reg")), m_i2c(std::move(i2c))
{
    // The table must be filled before initialise, which takes the reset values of the control and
    // output registers from it.
    const std::map<uint32_t, uint32_t> resetValues = loadMemoryMap(mapPath);
    if (m_i2c) m_i2c->initialise(resetValues);
}

MemoryDalDevice::~MemoryDalDevice() = default;

std::map<uint32_t, uint32_t> MemoryDalDevice::loadMemoryMap(const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        std::cerr << "[MemoryBackend] Warning: Could not open " << path << ". Memory will be empty." << std::endl;
        return {};
    }
    // Malformed lines are reported and skipped; the remaining entries still load.
    dal::MemoryMap map = dal::readMemoryMap(in, [&path](unsigned line, const std::string& why) {
        std::cerr << "[MemoryBackend] Warning: " << path << ":" << line << ": " << why << "; line skipped."
                  << std::endl;
    });
    // A read error keeps whatever lines were read before it.
    if (in.bad()) {
        std::cerr << "[MemoryBackend] Warning: Could not read " << path << " to its end." << std::endl;
    }
    m_registers.reserve(map.storage.size());
    // storage and permissions come from the same entries, so each register gets both its reset
    // value and its access.
    for (const auto& [address, value] : map.storage) m_registers[address].value = value;
    for (const auto& [address, access] : map.permissions) m_registers[address].access = access;
    std::cout << "[MemoryBackend] Loaded " << map.storage.size() << " registers." << std::endl;
    return std::move(map.storage);
}

namespace {
void refuse(const char* direction, uint32_t address, const char* reason)
{
    std::fprintf(stderr, "[Mem] %s Error: Address 0x%x%s\n", direction, address, reason);
}
}  // namespace

MemoryDalDevice::Register* MemoryDalDevice::accessible(uint32_t address, int right, int& rc)
{
    const char* direction = right == dal::ACCESS_WRITE ? "Write" : "Read";
    auto found = m_registers.find(address);
    // An unknown address gives DAL_ERR_INVALID_ARG; a mapped address lacking the right gives
    // DAL_ERR_NOT_SUPPORTED.
    if (found == m_registers.end()) {
        refuse(direction, address, " not in map.");
        rc = DAL_ERR_INVALID_ARG;
        return nullptr;
    }
    if (!(found->second.access & right)) {
        refuse(direction, address, right == dal::ACCESS_WRITE ? " is Read-Only." : " is Write-Only.");
        rc = DAL_ERR_NOT_SUPPORTED;
        return nullptr;
    }
    rc = DAL_OK;
    return &found->second;
}

int MemoryDalDevice::injectedFailure(const char* direction, uint32_t address) const
{
    if (!m_failuresNamed) return DAL_OK;
    char oneRegister[24];
    // The per-register name is the direction plus the address in lowercase hex without 0x, such as
    // "write/1010c". The longest, "write/" plus 8 digits, fits in 24 bytes.
    std::snprintf(oneRegister, sizeof oneRegister, "%s/%x", direction, address);
    const kavri::SimFailure any = kavri::simFailure("reg", direction);
    const kavri::SimFailure byRegister = kavri::simFailure("reg", oneRegister);
    // A setting for the single register wins over one for the whole direction; either one without
    // its own code gives DAL_ERR_GENERAL.
    if (byRegister) return byRegister.codeOr(DAL_ERR_GENERAL);
    return any ? any.codeOr(DAL_ERR_GENERAL) : DAL_OK;
}

int MemoryDalDevice::regWrite(uint32_t address, uint32_t value)
{
    // Injection runs before the lock and leaves the register unchanged.
    if (const int injected = injectedFailure("write", address)) return injected;
    std::lock_guard<std::mutex> guard(m_lock);
    // Views have no map entry, so writes to them are refused here, before the map lookup.
    if (m_i2c && m_i2c->isView(address)) {
        refuse("Write", address, " is Read-Only.");
        return DAL_ERR_NOT_SUPPORTED;
    }
    int rc = DAL_OK;
    Register* reg = accessible(address, dal::ACCESS_WRITE, rc);
    if (!reg) return rc;
    // The register file takes the written value first, so later reads of control or output
    // registers return it; the simulation then acts on the same value.
    reg->value = value;
    if (m_i2c && m_i2c->handlesWrite(address)) m_i2c->write(address, value);
    return DAL_OK;
}

int MemoryDalDevice::regRead(uint32_t address, uint32_t& value)
{
    if (const int injected = injectedFailure("read", address)) return injected;
    std::lock_guard<std::mutex> guard(m_lock);
    // Views are answered before the access check since they have no map entry.
    if (m_i2c && m_i2c->isView(address)) {
        value = m_i2c->read(address);
        return DAL_OK;
    }
    int rc = DAL_OK;
    const Register* reg = accessible(address, dal::ACCESS_READ, rc);
    if (!reg) return rc;
    // Status and receive-FIFO reads come live from the simulation; the stored value is not used.
    value = (m_i2c && m_i2c->handlesRead(address)) ? m_i2c->read(address) : reg->value;
    return DAL_OK;
}

int MemoryDalDevice::blockWrite(uint32_t address, const void* buffer, uint32_t length)
{
    // A null buffer is accepted only when no whole word would be touched.
    if (!buffer && length >= 4) return DAL_ERR_INVALID_ARG;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // Only whole 32-bit little-endian words are handled, so a length of 10 writes two words and
    // ignores 2 bytes. The first failing word stops the loop, with the earlier words already
    // written.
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
    // Either buffer may be null; the write completes before the same addresses are read.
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
    // Records are applied in order; the first failure stops the loop, with the earlier records
    // already written.
    for (uint32_t i = 0; i < records; ++i) {
        uint32_t address = 0;
        uint32_t value = 0;
        dalBatchRecord(buffer, i, address, value);
        const int rc = regWrite(address, value);
        if (rc != DAL_OK) return rc;
    }
    return DAL_OK;
}
