/*
 * Makes test FPGA images: deterministic pseudo-random bytes, and a copy of them with a signature
 * header appended and its CRC filled in.
 */
#include "testsupport/fpga_image.h"

#include "maint/fpga_image.h"

#include <algorithm>
#include <cstring>

namespace kavri::testsupport {

std::vector<std::uint8_t> rawFpgaImage(std::size_t length, std::uint32_t seed)
{
    std::vector<std::uint8_t> image(length);
    // A linear congruential step, so the same seed and length always give the same bytes; each
    // byte is bits 16 to 23 of the state.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& byte : image) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    return image;
}

std::vector<std::uint8_t> signFpgaImage(std::vector<std::uint8_t> raw, const ImageSignature& s)
{
    maint::SignHeader_t header{};
    std::memcpy(header.signature, maint::kSignSignature, sizeof header.signature);
    header.major_version = s.major;
    header.minor_version = s.minor;
    maint::setSignYear(header, s.year);
    header.month = s.month;
    header.day = s.day;
    // The project name is cut to fit top_val; shorter names are padded with the zeroed header's
    // bytes.
    std::memcpy(header.top_val, s.project.data(), std::min(s.project.size(), sizeof header.top_val));
    const std::size_t start = raw.size();
    raw.resize(start + maint::kSignHeaderLength);
    maint::encodeSignHeader(header, raw.data() + start);
    // The first encoding has a zero CRC. The CRC then covers the image and every header byte
    // except the last crc32-sized bytes, and the header is encoded again with it set.
    const std::size_t covered = raw.size() - sizeof header.crc32;
    maint::setSignCrc32(header, maint::crc32(raw.data(), covered));
    maint::encodeSignHeader(header, raw.data() + start);
    return raw;
}

}  // namespace kavri::testsupport
