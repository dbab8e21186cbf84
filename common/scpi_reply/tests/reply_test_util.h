// Blocks for the codec tests: bytes that hold line ends, separators, "#" and digits, so a
// framing that looks into a block shows.
#pragma once

#include <string>

namespace kavri::scpi_reply::test {

inline std::string blockBytes(size_t length)
{
    static const char kPattern[] = {'a', 'b', '\r', '\n', ';', '#', '9', '\0'};
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = kPattern[i % sizeof kPattern];
    return bytes;
}

inline std::string blockHeader(size_t length)
{
    const std::string digits = std::to_string(length);
    return "#" + std::to_string(digits.size()) + digits;
}

inline std::string block(size_t length)
{
    return blockHeader(length) + blockBytes(length);
}

}  // namespace kavri::scpi_reply::test
