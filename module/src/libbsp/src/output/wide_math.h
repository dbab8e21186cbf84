// Exact unsigned arithmetic beyond 64 bits for the tuning words, without a 128-bit type (the
// 32-bit boards have none).
#pragma once

#include <cstdint>

namespace bsp {

// a * b < c * d, exactly.
bool productLess(uint64_t a, uint64_t b, uint64_t c, uint64_t d);

// floor(numerator * 2^32 / denominator) modulo 2^32 and the remainder, for a denominator
// below 2^63 (0 gives 0 and 0).
void fixedPointFraction(uint64_t numerator, uint64_t denominator, uint32_t& fraction, uint64_t& remainder);

// floor(2^power / divisor), 0 when it does not fit 64 bits or divisor is 0.
uint64_t powerOfTwoOver(unsigned power, uint64_t divisor);

}  // namespace bsp
