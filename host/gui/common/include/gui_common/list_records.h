// The binary records of a frequency list and a pulse pattern as the RF module loads them, and
// the ":LIST:DATA" / ":PATT:DATA" messages that carry them: fixed-size little-endian records
// in one definite-length block. Pure functions, no I/O.
//
// List record, 16 bytes: step (u16), frequency in mHz (u48), power in 0.01 dBm (s16), flags
// (bit 0 last step, bit 1 advance on trigger), dwell in µs (u40).
// Pattern record, 20 bytes: step (u16), loops (u16), off time in ns (s64), on time in ns (s64).
// Values are scaled from their unit texts and truncated toward zero. A value that does not fit
// its field after scaling (negative or too large for an unsigned field, out of range, NaN or
// infinite) gives no record at all: the module would read a value nobody asked for.
#pragma once

#include "gui_common/list_steps.h"

#include <QByteArray>

#include <cstddef>
#include <string>

// A unit text and the factor that takes a value in that unit to another.
struct UnitScale {
    const char* unit;
    double factor;
};

// The value times the factor of its unit's row; a unit without a row leaves it as it stands.
template <size_t N>
double scaledByUnit(double value, const std::string& unit, const UnitScale (&table)[N])
{
    for (const UnitScale& row : table) {
        if (unit == row.unit) return value * row.factor;
    }
    return value;
}

// The headers of the two block messages.
constexpr char kListDataHeader[] = ":LIST:DATA";
constexpr char kPatternDataHeader[] = ":PATT:DATA";

constexpr int kListRecordSize = 16;
constexpr int kPatternRecordSize = 20;

// The record of one list step; `last` and `advance` non-zero set flag bits 0 and 1. Empty for a
// null point or a step that does not fit.
QByteArray SetListData(const list_point* point, int last, int advance);
// The record of one pattern step; empty for a null point or a step that does not fit.
QByteArray SetPattData(const pattern_point* point);

// The field of a step that does not fit its record ("frequency", "power", ...), or null.
const char* listStepMisfit(const list_point& point);
const char* patternStepMisfit(const pattern_point& point);

// The decimal digits of x (1 for x <= 9, including 0 and below).
int countDigit(long long x);

// A whole upload message: the command word, " #", the digit count, the byte count, the records
// in vector order and "\r\n". In a list block only the last record has the last-step bit, and
// the advance bit is set for every step whose advance text is not exactly "Run". Empty when the
// vector is empty, holds a null point, a step does not fit (its index in `badIndex`, -1
// otherwise) or the byte count needs more than nine digits.
QByteArray listDataBlock(const ListPoints& points, int* badIndex = nullptr);
QByteArray patternDataBlock(const PatternPoints& points, int* badIndex = nullptr);
