// The host board's spidev port for a connection handler: the kernel's in the board build
// (BoardSpiPort.cpp), the simulated board's bus in every other build (SimSpiBus.cpp). CMake
// links exactly one.
#pragma once

#include "spi_drv.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace OrvakElec::Kavri {

std::unique_ptr<SpiIo> makeBoardSpiIo(std::function<uint32_t()> selectedChannel);

}  // namespace OrvakElec::Kavri
