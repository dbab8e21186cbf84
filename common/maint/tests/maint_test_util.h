// Small helpers shared by the codec's tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "maint/maint.h"

namespace kavri::maint::test {

// Sizes the buffer to exactly d.length and encodes into it, so a test compares the whole wire
// image; the count encodeDatagram returns is not checked here.
inline std::vector<std::uint8_t> wireBytes(const Datagram& d)
{
    std::vector<std::uint8_t> out(d.length);
    encodeDatagram(d, out.data(), out.size());
    return out;
}

inline void putBytes(std::vector<std::uint8_t>& v, std::size_t at, std::initializer_list<std::uint8_t> bytes)
{
    // Writes the bytes at consecutive offsets from at; vector::at throws std::out_of_range past
    // the end instead of growing the vector.
    for (std::uint8_t b : bytes) v.at(at++) = b;
}

inline void putText(std::vector<std::uint8_t>& v, std::size_t at, const char* text)
{
    while (*text) v.at(at++) = static_cast<std::uint8_t>(*text++);
}

}  // namespace kavri::maint::test
