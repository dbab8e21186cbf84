// Packing bits into bytes, first bit most significant.
#pragma once

#include <QBitArray>
#include <QByteArray>

// (n + 7) / 8 bytes for n bits: bit 8k + j becomes bit 7 - j of byte k; the bits past n are 0.
QByteArray convertBitArrayToByteArray(const QBitArray& bits);

// Writes bit `bitNumber` (0-31) of the 32-bit `value` into `bits` at `index` and moves `index`
// on by one. False, with nothing changed, for a bit number or an index outside its range.
bool setBit(long value, QBitArray& bits, long& index, int bitNumber);
