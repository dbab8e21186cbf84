/*
 * Gives SPI1 the Linux spidev system calls on the board.
 */
#include "spi1_port.h"

namespace max3420e {

std::unique_ptr<SpiIo> makeSpi1Io()
{
    return makeLinuxSpiIo();
}

}  // namespace max3420e
