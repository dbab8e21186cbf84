// Register device contract ("dal"): what every register back end offers and what
// module code calls to reach the FPGA registers.
//
// A back end is a plug-in shared library that exports
//   DalDevice* DAL_CreatePlugin(const void* cfg)   cfg: a DalConfig* or null
// and a registration function that hands a named factory to DAL_RegisterBackend
// (libregaccess, "regaccess.h"). Devices are destroyed through the virtual destructor.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

// Result codes of every DalDevice operation and of the library functions.
enum {
    DAL_OK = 0,
    DAL_ERR_GENERAL = -1,
    DAL_ERR_NO_BACKEND = -2,
    DAL_ERR_INVALID_ARG = -3,
    DAL_ERR_NO_MEMORY = -4,
    DAL_ERR_NOT_SUPPORTED = -5,
};

enum DalRole {
    DAL_ROLE_MASTER = 0,
    DAL_ROLE_SLAVE = 1,
};

enum DalIoctlOps {
    // data: batch buffer (layout below), size: its length in bytes.
    DAL_IOCTL_BATCH_WRITE = 0x1000,
};

// Configuration handed to a back end.
struct DalConfig {
    DalRole role = DAL_ROLE_MASTER;
    uint32_t speedHz = 0;    // bus clock; 0 = the back end's default
    bool threadSafe = true;  // serialise the back end's transfers
    uint32_t connId = 0;
    char hostStr[32] = {};
    std::map<std::string, std::string> params;  // further named settings, e.g. "db_path"

    std::string getString(const std::string& key, const std::string& def) const
    {
        auto it = params.find(key);
        return it == params.end() ? def : it->second;
    }
    int getInt(const std::string& key, int def) const
    {
        auto it = params.find(key);
        if (it == params.end()) return def;
        char* end = nullptr;
        long value = std::strtol(it->second.c_str(), &end, 0);
        return (end && *end == '\0' && !it->second.empty()) ? static_cast<int>(value) : def;
    }
};

// Abstract register device: 32-bit registers at byte addresses.
class DalDevice {
public:
    virtual ~DalDevice() {}

    virtual int regWrite(uint32_t address, uint32_t value) = 0;
    virtual int regRead(uint32_t address, uint32_t& value) = 0;
    virtual int blockWrite(uint32_t address, const void* buffer, uint32_t length) = 0;
    virtual int blockRead(uint32_t address, void* buffer, uint32_t length) = 0;
    virtual int blockReadWrite(uint32_t address, void* rx, const void* tx, uint32_t length) = 0;

    virtual int ioctl(uint32_t code, void* data, uint32_t size)
    {
        (void)code;
        (void)data;
        (void)size;
        return DAL_ERR_NOT_SUPPORTED;
    }

    // Never writes after a failed read.
    virtual int rmw(uint32_t address, uint32_t mask, uint32_t value)
    {
        uint32_t current = 0;
        int rc = regRead(address, current);
        if (rc != DAL_OK) return rc;
        return regWrite(address, (current & ~mask) | (value & mask));
    }
    virtual int setBit(uint32_t address, uint32_t bit)
    {
        const uint32_t mask = bitMask(bit);
        return rmw(address, mask, mask);
    }
    virtual int clearBit(uint32_t address, uint32_t bit) { return rmw(address, bitMask(bit), 0); }
    // 0 also when the register cannot be read.
    virtual int getBit(uint32_t address, uint32_t bit)
    {
        uint32_t value = 0;
        if (regRead(address, value) != DAL_OK) return 0;
        const uint32_t shift = bit & 0xFF;
        return shift < 32 ? static_cast<int>((value >> shift) & 1u) : 0;
    }

protected:
    // Bit numbers are taken as a byte; 32 and above select no bit.
    static uint32_t bitMask(uint32_t bit)
    {
        const uint32_t shift = bit & 0xFF;
        return shift < 32 ? (1u << shift) : 0u;
    }
};

// Factory of a named back end; cfg is a DalConfig* or null.
typedef DalDevice* (*DalBackendFactory)(const void* cfg);

// Batch-write buffer (DAL_IOCTL_BATCH_WRITE): byte 0 a lead byte (0), then records of
// 8 bytes from byte 1 on, each a little-endian address followed by a little-endian
// value, unaligned. A remainder shorter than a record is ignored.
constexpr uint32_t DAL_BATCH_RECORD_SIZE = 8;

inline uint32_t dalBatchRecordCount(uint32_t size)
{
    return size == 0 ? 0 : (size - 1) / DAL_BATCH_RECORD_SIZE;
}

inline uint32_t dalLoadLe32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline void dalStoreLe32(uint8_t* bytes, uint32_t value)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
}

// Record `index` of a batch buffer (index below dalBatchRecordCount(size)).
inline void dalBatchRecord(const uint8_t* buffer, uint32_t index, uint32_t& address, uint32_t& value)
{
    const uint8_t* record = buffer + 1 + index * DAL_BATCH_RECORD_SIZE;
    address = dalLoadLe32(record);
    value = dalLoadLe32(record + 4);
}

// Appends one record at `cursor` and returns the position after it.
inline uint8_t* dalBatchAppend(uint8_t* cursor, uint32_t address, uint32_t value)
{
    dalStoreLe32(cursor, address);
    dalStoreLe32(cursor + 4, value);
    return cursor + DAL_BATCH_RECORD_SIZE;
}
