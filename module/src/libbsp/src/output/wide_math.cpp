/*
 * Exact 64-by-64-bit arithmetic built only from 64-bit operations. multiply splits each operand
 * into 32-bit halves to form the 128-bit product as a high and low word, and productLess compares
 * two such products. fixedPointFraction and powerOfTwoOver use bit-by-bit long division. A
 * remainder is kept below a divisor that is under 2^63, so shifting it left once can never
 * overflow.
 */
#include "output/wide_math.h"

namespace bsp {

namespace {
struct Wide {
    uint64_t high;
    uint64_t low;
};

// Splits each operand into 32-bit halves. The low word is just a * b, since unsigned wrap-around
// keeps the product modulo 2^64. The high word adds the two upper partial products, the top halves
// of both middle products, and the carry out of bit 63.
Wide multiply(uint64_t a, uint64_t b)
{
    const uint64_t aLow = a & 0xFFFFFFFF, aHigh = a >> 32;
    const uint64_t bLow = b & 0xFFFFFFFF, bHigh = b >> 32;
    const uint64_t low = aLow * bLow;
    const uint64_t middle1 = aHigh * bLow;
    const uint64_t middle2 = aLow * bHigh;
    // Each of the three terms is below 2^32, so their sum fits easily in 64 bits. Bits 32 and up
    // of that sum are exactly the carry into the high word.
    const uint64_t carry = ((low >> 32) + (middle1 & 0xFFFFFFFF) + (middle2 & 0xFFFFFFFF)) >> 32;
    return Wide{aHigh * bHigh + (middle1 >> 32) + (middle2 >> 32) + carry, a * b};
}
}  // namespace

bool productLess(uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
    const Wide left = multiply(a, b);
    const Wide right = multiply(c, d);
    // A lexicographic comparison of (high, low) gives the exact order of the 128-bit products.
    return left.high < right.high || (left.high == right.high && left.low < right.low);
}

void fixedPointFraction(uint64_t numerator, uint64_t denominator, uint32_t& fraction, uint64_t& remainder)
{
    fraction = 0;
    remainder = 0;
    // Both outputs stay 0 for a zero divisor or one of 2^63 or more; the bound keeps r << 1 from
    // overflowing below.
    if (denominator == 0 || denominator >> 63) return;
    // The whole part's bits lie above the 32 kept; long division of the rest, bit by bit.
    uint64_t r = numerator % denominator;
    // Example: numerator 1, denominator 3. The bits alternate starting with 0 at bit 31, giving
    // fraction 0x55555555 and remainder 1.
    for (int bit = 31; bit >= 0; --bit) {
        r <<= 1;
        if (r >= denominator) {
            r -= denominator;
            fraction |= 1u << bit;
        }
    }
    remainder = r;
}

// Feeds the bits of 2^power, a single 1 followed by power zeros, through long division one bit at
// a time. Example: power 32, divisor 3 gives 0x55555555.
uint64_t powerOfTwoOver(unsigned power, uint64_t divisor)
{
    if (divisor == 0 || divisor >> 63) return 0;
    uint64_t quotient = 0;
    uint64_t r = 0;
    for (int bit = static_cast<int>(power); bit >= 0; --bit) {
        r = (r << 1) | (bit == static_cast<int>(power) ? 1 : 0);
        const bool set = r >= divisor;
        if (set) r -= divisor;
        // A quotient bit at position 64 or above means the result cannot be held, so 0 is returned
        // instead of a truncated value.
        if (bit >= 64) {
            if (set) return 0;  // the quotient needs more than 64 bits
        } else if (set) {
            quotient |= uint64_t{1} << bit;
        }
    }
    return quotient;
}

}  // namespace bsp
