// SPI bus 1 of the simulated host board: "/dev/spidev1.<cs>" under KAVRI_ROOT. A message's
// segments are one chip-select frame (a segment with cs_change ends it); the board's lines
// pick the chip (sim_board/spi_lines.h): the USB controller model on chip select 0, else
// nothing (MISO reads 0xff). Mode, word size and clock are stored and read back.
#pragma once

#include "spi_drv.h"

#include <memory>

namespace max3420e {

std::unique_ptr<SpiIo> makeSimSpi1Io();

}  // namespace max3420e
