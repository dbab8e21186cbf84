// How the SPI master writes a protected message, for the link's tests: each chunk of data is
// preceded by a 13-byte chunk header (sync word 23 AA AA AA, sequence, CRC-32 and length
// little-endian, flags), written here byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace spi_slave_test {

uint32_t crc32(const std::string& bytes);
std::string chunkHeader(uint32_t crc, uint16_t length);
// The message in chunks of `chunk` bytes (a multiple of 13 for all but the last).
std::string protect(const std::string& message, size_t chunk = 299);

}  // namespace spi_slave_test
