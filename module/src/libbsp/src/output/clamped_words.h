// Conversions of doubles to unsigned register words: truncated toward zero and clamped, so
// a negative, huge or undefined value never reaches the conversion itself.
#pragma once

#include <cstdint>
#include <limits>

namespace bsp {

template <typename U>
U truncatedUnsigned(double value)
{
    if (!(value > 0.0)) return 0;  // also NaN
    // The largest U converts to a double that may round up; compare against that bound.
    constexpr double bound = static_cast<double>(std::numeric_limits<U>::max());
    if (value >= bound) return std::numeric_limits<U>::max();
    return static_cast<U>(value);
}

inline uint32_t truncToU32(double value)
{
    return truncatedUnsigned<uint32_t>(value);
}

inline uint64_t truncToU64(double value)
{
    return truncatedUnsigned<uint64_t>(value);
}

}  // namespace bsp
