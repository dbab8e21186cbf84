/*
 * C entry points for the SPI back end: a factory that pairs a new driver with the role
 * configuration, a plug-in entry that forwards to it, and registration under "spi".
 */
#include "regs_backend_spi.h"

#include "regaccess.h"

#include <new>

extern "C" DalDevice* SpiBackendFactory(const void* cfg)
{
    if (!cfg) return nullptr;
    // If this allocation fails, CreateSpiDevice gets a null driver and returns no device.
    std::unique_ptr<SpiDrv> drv(new (std::nothrow) SpiDrv());
    return CreateSpiDevice(*static_cast<const DalConfig*>(cfg), std::move(drv));
}

extern "C" DalDevice* DAL_CreatePlugin(const void* cfg)
{
    return SpiBackendFactory(cfg);
}

extern "C" int DAL_RegisterSpiBackend()
{
    return DAL_RegisterBackend("spi", SpiBackendFactory);
}
