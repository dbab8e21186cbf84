/*
 * Implements SpiIo by passing open, ioctl and close straight to the Linux system calls;
 * makeLinuxSpiIo hands out this implementation.
 */
#include "spi_drv.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

class LinuxSpiIo : public SpiIo {
public:
    int open(const char* path, int flags) override { return ::open(path, flags); }
    int ioctl(int fd, unsigned long request, void* argument) override { return ::ioctl(fd, request, argument); }
    int close(int fd) override { return ::close(fd); }
};

}  // namespace

std::unique_ptr<SpiIo> makeLinuxSpiIo()
{
    return std::make_unique<LinuxSpiIo>();
}
