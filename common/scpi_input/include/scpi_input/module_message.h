// The longest SCPI message a module takes, its line end included: the largest signed FPGA
// image (the most its flash holds, with the trailer) as a definite-length block after its
// command, with room for the command and the block header. A module's server keeps one such
// message per client; the host never pushes a longer one.
#pragma once

#include <cstddef>

#include "maint/block_transfer.h"
#include "maint/fpga_image.h"

namespace kavri::scpi_input {

// Command, blank, "#", digit count, length digits and line end, with plenty to spare.
constexpr std::size_t kModuleMessageHeadroom = 256;
constexpr std::size_t kModuleMessageMaxBytes =
    std::size_t{maint::kFpgaImageMaxBytes} + maint::kSignHeaderLength + kModuleMessageHeadroom;

}  // namespace kavri::scpi_input
