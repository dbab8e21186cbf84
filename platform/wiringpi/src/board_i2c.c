/* The board's I2C bus through the kernel's i2c-dev interface, as WiringPi does it. */
#include "wiringpi/backend.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

/* The host board's I2C controller. */
static const char* const kI2cDevice = "/dev/i2c-1";

/* The register goes out as its low 8 bits; the result is the ioctl's own, negative with errno set
   on failure. */
static int smbusAccess(int fd, char readWrite, int reg, int size, union i2c_smbus_data* data)
{
    struct i2c_smbus_ioctl_data request;
    request.read_write = readWrite;
    request.command = (unsigned char)reg;
    request.size = size;
    request.data = data;
    return ioctl(fd, I2C_SMBUS, &request);
}

/* Each handle opens the bus device afresh and binds it to the address; a failed bind closes the
   descriptor before answering -1. */
int wiringPiBackendI2CSetup(int address)
{
    const int fd = open(kI2cDevice, O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    if (ioctl(fd, I2C_SLAVE, address) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int wiringPiBackendI2CReadReg8(int fd, int reg)
{
    union i2c_smbus_data data;
    if (smbusAccess(fd, I2C_SMBUS_READ, reg, I2C_SMBUS_BYTE_DATA, &data) < 0) return -1;
    /* Masked to 0..255 so a byte read can never be taken for the -1 of a failure. */
    return data.byte & 0xFF;
}

int wiringPiBackendI2CWriteReg8(int fd, int reg, int value)
{
    union i2c_smbus_data data;
    /* The cast keeps the low 8 bits: 0x1A5 is written as 0xA5. */
    data.byte = (unsigned char)value;
    return smbusAccess(fd, I2C_SMBUS_WRITE, reg, I2C_SMBUS_BYTE_DATA, &data) < 0 ? -1 : 0;
}

int wiringPiBackendI2CReadReg16(int fd, int reg)
{
    union i2c_smbus_data data;
    if (smbusAccess(fd, I2C_SMBUS_READ, reg, I2C_SMBUS_WORD_DATA, &data) < 0) return -1;
    /* Masked to 0..65535, the word as the SMBus transfer assembled it. */
    return data.word & 0xFFFF;
}

int wiringPiBackendI2CWriteReg16(int fd, int reg, int value)
{
    union i2c_smbus_data data;
    data.word = (unsigned short)value;
    return smbusAccess(fd, I2C_SMBUS_WRITE, reg, I2C_SMBUS_WORD_DATA, &data) < 0 ? -1 : 0;
}
