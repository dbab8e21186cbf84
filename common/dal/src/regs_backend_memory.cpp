/*
 * Builds memory-backed register devices from a plugin configuration and registers the factory
 * under the name "memory".
 */
#include "regs_backend_memory.h"

#include "memory_dal_device.h"
#include "regaccess.h"

#include <iostream>
#include <new>

extern "C" DalDevice* MemoryBackendFactory(const void* cfg)
{
    const auto* config = static_cast<const DalConfig*>(cfg);
    // A null configuration takes the default map path and no expanders.
    const std::string mapPath = config ? config->getString("db_path", "memory_map.db") : "memory_map.db";
    std::unique_ptr<dal::I2cSimulation> i2c;
    const std::string expanders = config ? config->getString("i2c_expanders", "") : "";
    if (!expanders.empty()) {
        std::string why;
        i2c = dal::I2cSimulation::fromSpec(expanders, why);
        // A malformed expander list fails device creation; the device is not built without the
        // simulation.
        if (!i2c) {
            std::cerr << "[MemoryBackend] Error: i2c_expanders " << why << std::endl;
            return nullptr;
        }
    }
    try {
        return new MemoryDalDevice(mapPath, std::move(i2c));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

extern "C" DalDevice* DAL_CreatePlugin(const void* cfg)
{
    return MemoryBackendFactory(cfg);
}

extern "C" int DAL_RegisterMemoryBackend()
{
    return DAL_RegisterBackend("memory", MemoryBackendFactory);
}
