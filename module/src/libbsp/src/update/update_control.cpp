// FpgaControl: the trailer check of a signed FPGA image against this board.
#include "bsp/fpga_control.h"

#include "controller/core_registers.h"

kavri::maint::ImageCheck FpgaControl::checkFpgaImage(const uint8_t* image, size_t length)
{
    // Without a register device the version reads 0, which fits no board: nothing is loaded.
    return kavri::maint::checkFpgaImage(image, length, m_boardRevision, readReg(fpga_reg::FPGA_VERSION));
}
