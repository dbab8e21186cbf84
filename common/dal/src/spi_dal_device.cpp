/*
 * Adapts an SpiDrv to the DalDevice calls. CreateSpiDevice picks the controller kind from the
 * role, takes the driver's default port settings, applies a configured speed, initialises the
 * driver and hands the driver and its settings to an SpiDalDevice that owns both. Each device call
 * first checks that the driver is present, then maps a zero driver result to DAL_OK and anything
 * else to DAL_ERR_GENERAL.
 */
#include "regs_backend_spi.h"

#include <new>

SpiDalDevice::SpiDalDevice(std::unique_ptr<SpiDrv> drv, std::unique_ptr<spi_port_cfg_t> cfg)
    : m_drv(std::move(drv)), m_cfg(std::move(cfg))
{}

// The driver closes its port before its settings go.
SpiDalDevice::~SpiDalDevice()
{
    m_drv.reset();
}

int SpiDalDevice::regWrite(uint32_t address, uint32_t value)
{
    if (!m_drv) return DAL_ERR_GENERAL;
    return m_drv->writeReg(address, value) == 0 ? DAL_OK : DAL_ERR_GENERAL;
}

int SpiDalDevice::regRead(uint32_t address, uint32_t& value)
{
    if (!m_drv) return DAL_ERR_GENERAL;
    // The driver's read gives no status, so once a driver exists this always reports DAL_OK.
    value = m_drv->readReg(address);
    return DAL_OK;
}

int SpiDalDevice::blockWrite(uint32_t address, const void* buffer, uint32_t length)
{
    if (!m_drv) return DAL_ERR_GENERAL;
    // A null buffer is accepted only with zero length, which is then passed on to the driver.
    if (!buffer && length > 0) return DAL_ERR_INVALID_ARG;
    return m_drv->writeIOBlock(address, static_cast<const uint8_t*>(buffer), length) == 0 ? DAL_OK : DAL_ERR_GENERAL;
}

int SpiDalDevice::blockRead(uint32_t address, void* buffer, uint32_t length)
{
    if (!m_drv) return DAL_ERR_GENERAL;
    if (!buffer && length > 0) return DAL_ERR_INVALID_ARG;
    return m_drv->readIOBlock(address, static_cast<uint8_t*>(buffer), length) == 0 ? DAL_OK : DAL_ERR_GENERAL;
}

int SpiDalDevice::blockReadWrite(uint32_t address, void* rx, const void* tx, uint32_t length)
{
    (void)address;
    // The address is not used because the driver's readBlock takes only the two buffers and the
    // length.
    if (!m_drv) return DAL_ERR_GENERAL;
    // The driver only reads the transmit buffer.
    auto* out = const_cast<uint8_t*>(static_cast<const uint8_t*>(tx));
    return m_drv->readBlock(static_cast<uint8_t*>(rx), out, length) == 0 ? DAL_OK : DAL_ERR_GENERAL;
}

int SpiDalDevice::ioctl(uint32_t code, void* data, uint32_t size)
{
    if (!m_drv) return DAL_ERR_GENERAL;
    if (code != DAL_IOCTL_BATCH_WRITE) return DAL_ERR_NOT_SUPPORTED;
    // The size must exceed one record: with the one-byte header the tests build, a single record
    // gives 9 bytes and passes, while 8 is refused.
    if (!data || size <= DAL_BATCH_RECORD_SIZE) return DAL_ERR_INVALID_ARG;
    return m_drv->writeRNDBlock(static_cast<uint8_t*>(data), size) == 0 ? DAL_OK : DAL_ERR_GENERAL;
}

DalDevice* CreateSpiDevice(const DalConfig& cfg, std::unique_ptr<SpiDrv> drv)
{
    // On each early return below, the unique_ptrs free the driver and the settings.
    if (!drv) return nullptr;
    std::unique_ptr<spi_port_cfg_t> port(new (std::nothrow) spi_port_cfg_t{});
    if (!port) return nullptr;
    // Any role other than DAL_ROLE_MASTER selects the slave controller.
    const eSpiController kind = cfg.role != DAL_ROLE_MASTER ? SPI_CTRL_SLAVE : SPI_CTRL_MASTER;
    if (drv->getDefaultConfig(kind, port.get()) != 0) return nullptr;
    // A speed of 0 keeps the driver's default.
    if (cfg.speedHz != 0) port->speed = cfg.speedHz;
    // The settings object later moves into the device inside its unique_ptr, so the address given
    // to init stays the same for the device's lifetime.
    if (drv->init(kind, port.get(), cfg.threadSafe) != 0) return nullptr;
    return new (std::nothrow) SpiDalDevice(std::move(drv), std::move(port));
}
