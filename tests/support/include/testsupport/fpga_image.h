// FPGA images for tests: raw configuration bytes and signed images with a correct trailer
// (maint/fpga_image.h), so a test changes only the field it is about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kavri::testsupport {

struct ImageSignature {
    std::uint8_t major = 2;  // fits a board of revision 'B' with the simulated FPGA
    std::uint8_t minor = 1;
    std::uint16_t year = 2025;
    std::uint8_t month = 6;
    std::uint8_t day = 15;
    std::string project = "kavri_top";  // at most 20 bytes are kept
};

// `length` bytes that differ from image to image (by `seed`) and from block to block.
std::vector<std::uint8_t> rawFpgaImage(std::size_t length, std::uint32_t seed = 1);

// The raw image followed by its trailer, whose CRC-32 covers everything before it.
std::vector<std::uint8_t> signFpgaImage(std::vector<std::uint8_t> raw, const ImageSignature& signature = {});

}  // namespace kavri::testsupport
