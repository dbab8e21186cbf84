/*
 * Builds the bytes an SPI master writes for a protected message. protect cuts the message into
 * chunks. crc32 checksums each chunk through the shared Utils instance. chunkHeader packs that CRC
 * and the chunk's length into the 13-byte header put before the chunk.
 */
#include "master_text.h"

#include "modutils.h"

namespace spi_slave_test {

uint32_t crc32(const std::string& bytes)
{
    const Utils* utils = Utils::getInstance();
    return utils->crc32_signoff(utils->calculate_crc32(utils->crc32_init(), bytes.data(), bytes.size()));
}

std::string chunkHeader(uint32_t crc, uint16_t length)
{
    const uint8_t bytes[13] = {0x23,
                               0xAA,
                               0xAA,
                               0xAA,
                               0x01,
                               0x00,
                               uint8_t(crc),
                               uint8_t(crc >> 8),
                               uint8_t(crc >> 16),
                               uint8_t(crc >> 24),
                               uint8_t(length),
                               uint8_t(length >> 8),
                               0x00};
    // sizeof bytes is 13, so the zero bytes inside the header are kept, which a C-string
    // constructor would drop.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::string protect(const std::string& message, size_t chunk)
{
    std::string pieces;
    // An empty message gives an empty string, with no header.
    for (size_t at = 0; at < message.size(); at += chunk) {
        const std::string data = message.substr(at, chunk);
        // The last chunk can be short. For example, 700 bytes in chunks of 299 give chunks of 299,
        // 299 and 102 bytes, each with its own length and CRC.
        pieces += chunkHeader(crc32(data), static_cast<uint16_t>(data.size())) + data;
    }
    return pieces;
}

}  // namespace spi_slave_test
