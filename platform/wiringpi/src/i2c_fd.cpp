/*
 * Wraps one descriptor from wiringPiI2CSetup: each access forwards to a WiringPi register call,
 * and result() turns its answer into I2C_OK or I2C_ERR while latching a failure into status.
 * modify8 and modify16 are built on the read and write calls, so a failed read returns before any
 * write.
 */
#include "wiringpi/i2c_fd.h"

#include "wiringPiI2C.h"

#include <unistd.h>

I2CFd::I2CFd(int address) : m_fd(wiringPiI2CSetup(address)) {}

I2CFd::~I2CFd()
{
    if (m_fd >= 0) ::close(m_fd);
}

int I2CFd::result(int transferResult)
{
    // Any non-negative answer, a read value included, is success; status is only ever set here,
    // never cleared.
    if (transferResult >= 0) return I2C_OK;
    status = I2C_ERR;
    return I2C_ERR;
}

int I2CFd::read8(int reg, uint8_t& value)
{
    const int read = wiringPiI2CReadReg8(m_fd, reg);
    if (result(read) != I2C_OK) return I2C_ERR;
    value = static_cast<uint8_t>(read & 0xFF);
    return I2C_OK;
}

int I2CFd::read16(int reg, uint16_t& value)
{
    const int read = wiringPiI2CReadReg16(m_fd, reg);
    if (result(read) != I2C_OK) return I2C_ERR;
    value = static_cast<uint16_t>(read & 0xFFFF);
    return I2C_OK;
}

int I2CFd::write8(int reg, uint8_t value)
{
    return result(wiringPiI2CWriteReg8(m_fd, reg, value));
}

int I2CFd::write16(int reg, uint16_t value)
{
    return result(wiringPiI2CWriteReg16(m_fd, reg, value));
}

int I2CFd::modify8(int reg, uint8_t clearMask, uint8_t setMask)
{
    uint8_t value = 0;
    if (read8(reg, value) != I2C_OK) return I2C_ERR;
    return write8(reg, static_cast<uint8_t>((value & ~clearMask) | setMask));
}

int I2CFd::modify16(int reg, uint16_t clearMask, uint16_t setMask)
{
    uint16_t value = 0;
    if (read16(reg, value) != I2C_OK) return I2C_ERR;
    return write16(reg, static_cast<uint16_t>((value & ~clearMask) | setMask));
}
