/*
 * Packs a bit array into bytes with the first bit highest, and writes chosen bits of a 32-bit
 * value at an index it advances.
 */
#include "gui_common/bit_array.h"

#include <cstdint>

QByteArray convertBitArrayToByteArray(const QBitArray& bits)
{
    QByteArray bytes((bits.size() + 7) / 8, '\0');
    for (int i = 0; i < bits.size(); ++i) {
        // Bit 9 sets 0x40 in byte 1, since 9 / 8 = 1 and 0x80 >> 1 = 0x40.
        if (bits.testBit(i)) bytes[i / 8] = static_cast<char>(bytes[i / 8] | (0x80 >> (i % 8)));
    }
    return bytes;
}

bool setBit(long value, QBitArray& bits, long& index, int bitNumber)
{
    if (bitNumber < 0 || bitNumber > 31 || index < 0 || index >= bits.size()) return false;
    const auto word = static_cast<uint32_t>(value);
    bits.setBit(static_cast<int>(index), ((word >> bitNumber) & 1u) != 0);
    ++index;
    return true;
}
