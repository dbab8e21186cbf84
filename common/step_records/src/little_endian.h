// Little-endian fields of any width up to 64 bits, by byte shifts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavri::records {

inline std::uint64_t loadLittle(const std::uint8_t* bytes, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

inline void storeLittle(std::uint8_t* bytes, std::uint64_t value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace kavri::records
