// Register device simulated in memory from the map "memory_map.db"; optionally with
// simulated I2C masters and IO expanders (see i2c_sim.h).
#pragma once

#include "dal.h"
#include "i2c_sim.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class MemoryDalDevice : public DalDevice {
public:
    // Loads the map; a missing file leaves the device empty (every access fails).
    explicit MemoryDalDevice(const std::string& mapPath, std::unique_ptr<dal::I2cSimulation> i2c = nullptr);
    ~MemoryDalDevice() override;

    int regWrite(uint32_t address, uint32_t value) override;
    int regRead(uint32_t address, uint32_t& value) override;
    int blockWrite(uint32_t address, const void* buffer, uint32_t length) override;
    int blockRead(uint32_t address, void* buffer, uint32_t length) override;
    int blockReadWrite(uint32_t address, void* rx, const void* tx, uint32_t length) override;
    int ioctl(uint32_t code, void* data, uint32_t size) override;

    int batchWrite(const void* data, uint32_t size);

private:
    // Loads the map and gives its reset values.
    std::map<uint32_t, uint32_t> loadMemoryMap(const std::string& path);
    struct Register {
        uint32_t value = 0;
        int access = 0;
    };
    // The register at `address` when the map allows `right` (dal::ACCESS_READ or ACCESS_WRITE)
    // there; otherwise null with the refusal in `rc`, printed on standard error.
    Register* accessible(uint32_t address, int right, int& rc);

    // Whether KAVRI_SIM_FAIL fails this transfer (DAL_OK when not): asked only when the
    // setting names the "reg" area at all.
    int injectedFailure(const char* direction, uint32_t address) const;

    const bool m_failuresNamed;
    // The SCPI thread and the temperature watch of one process share the device.
    std::mutex m_lock;
    // One look-up per access: the FPGA drivers make dozens per setting.
    std::unordered_map<uint32_t, Register> m_registers;
    std::unique_ptr<dal::I2cSimulation> m_i2c;
};
