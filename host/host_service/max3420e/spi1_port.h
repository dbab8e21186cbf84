// SPI bus 1 of the board the build runs on: the kernel's spidev in the board build
// (board_spi1.cpp), the simulated board's bus in every other build (sim_spi1.cpp). CMake links
// exactly one.
#pragma once

#include "spi_drv.h"

#include <memory>

namespace max3420e {

std::unique_ptr<SpiIo> makeSpi1Io();

}  // namespace max3420e
