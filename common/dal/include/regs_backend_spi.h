// Plug-in "regs_backend_spi.so": the register device over one SpiDrv port, the
// master port for DAL_ROLE_MASTER and the slave port otherwise. DalConfig::speedHz
// replaces the port's default clock when it is not 0; threadSafe serialises transfers.
#pragma once

#include "dal.h"
#include "spi_drv.h"

#include <memory>

class SpiDalDevice : public DalDevice {
public:
    SpiDalDevice(std::unique_ptr<SpiDrv> drv, std::unique_ptr<spi_port_cfg_t> cfg);
    ~SpiDalDevice() override;

    int regWrite(uint32_t address, uint32_t value) override;
    int regRead(uint32_t address, uint32_t& value) override;
    int blockWrite(uint32_t address, const void* buffer, uint32_t length) override;
    int blockRead(uint32_t address, void* buffer, uint32_t length) override;
    int blockReadWrite(uint32_t address, void* rx, const void* tx, uint32_t length) override;
    int ioctl(uint32_t code, void* data, uint32_t size) override;

private:
    std::unique_ptr<SpiDrv> m_drv;
    std::unique_ptr<spi_port_cfg_t> m_cfg;
};

// Opens the port of cfg's role on `drv`; null when it cannot be set up.
DalDevice* CreateSpiDevice(const DalConfig& cfg, std::unique_ptr<SpiDrv> drv);

extern "C" {
DalDevice* DAL_CreatePlugin(const void* cfg);
DalDevice* SpiBackendFactory(const void* cfg);
// Registers SpiBackendFactory as "spi"; the result of DAL_RegisterBackend.
int DAL_RegisterSpiBackend();
}
