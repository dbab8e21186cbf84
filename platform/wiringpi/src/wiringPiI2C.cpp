// WiringPi's I2C calls: the address checked here, the transfers on the back end the build
// links (wiringpi/backend.h).
#include "wiringPiI2C.h"

#include "wiringpi/backend.h"

#include <cerrno>

namespace {

constexpr int kLastAddress = 0x7F;

}  // namespace

int wiringPiI2CSetup(const int devId)
{
    if (devId < 0 || devId > kLastAddress) {
        errno = EINVAL;
        return -1;
    }
    return wiringPiBackendI2CSetup(devId);
}

int wiringPiI2CReadReg8(int fd, int reg)
{
    return wiringPiBackendI2CReadReg8(fd, reg);
}

int wiringPiI2CWriteReg8(int fd, int reg, int data)
{
    return wiringPiBackendI2CWriteReg8(fd, reg, data);
}

int wiringPiI2CReadReg16(int fd, int reg)
{
    return wiringPiBackendI2CReadReg16(fd, reg);
}

int wiringPiI2CWriteReg16(int fd, int reg, int data)
{
    return wiringPiBackendI2CWriteReg16(fd, reg, data);
}
