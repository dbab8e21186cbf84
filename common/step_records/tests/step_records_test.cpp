// The list and pattern records byte for byte: where each field lies, what a full-width field
// holds, and that every byte pattern reads back to the same bytes.
#include "step_records/list_record.h"
#include "step_records/pattern_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

using namespace kavri::records;

namespace {

// Gives the same form as the expected strings: upper-case hex pairs with one space between bytes.
template <size_t N>
std::string hex(const std::array<uint8_t, N>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

std::array<uint8_t, kListRecordSize> bytesOf(const ListRecord& record)
{
    // The array starts zeroed, so any byte the encoder leaves unwritten shows as 00.
    std::array<uint8_t, kListRecordSize> bytes{};
    encodeListRecord(record, bytes.data());
    return bytes;
}

std::array<uint8_t, kPatternRecordSize> bytesOf(const PatternRecord& record)
{
    std::array<uint8_t, kPatternRecordSize> bytes{};
    encodePatternRecord(record, bytes.data());
    return bytes;
}

ListRecord listRecord(uint16_t step, uint64_t freq, int16_t power, bool last, bool advance, uint8_t na, uint64_t dwell)
{
    ListRecord r;
    r.step = step;
    r.freq = freq;
    r.power = power;
    r.last = last;
    r.advance = advance;
    r.na = na;
    r.dwelltime = dwell;
    return r;
}

// Compares the records field by field, because ListRecord declares no equality operator.
void expectSame(const ListRecord& a, const ListRecord& b)
{
    EXPECT_EQ(a.step, b.step);
    EXPECT_EQ(a.freq, b.freq);
    EXPECT_EQ(a.power, b.power);
    EXPECT_EQ(a.last, b.last);
    EXPECT_EQ(a.advance, b.advance);
    EXPECT_EQ(a.na, b.na);
    EXPECT_EQ(a.dwelltime, b.dwelltime);
}

}  // namespace

// First case worked: 1 GHz is 10^12 mHz, 0xE8D4A51000, which after the 16-bit shift lies in bytes
// 2-7 as 00 10 A5 D4 E8 00. Last sets bit 16, so byte 10 is 01. 1000 µs is 0x3E8 shifted by 24, so
// bytes 11-12 are E8 03.
TEST(ListRecord, FieldsLieWhereTheLayoutPutsThem)
{
    const struct {
        const char* what;
        ListRecord record;
        const char* bytes;
    } cases[] = {
        {"1 GHz, 0 dBm, 1 ms, last", listRecord(1, 1000000000000u, 0, true, false, 0, 1000),
         "01 00 00 10 A5 D4 E8 00 00 00 01 E8 03 00 00 00"},
        {"-10.5 dBm, advance", listRecord(2, 0, -1050, false, true, 0, 0),
         "02 00 00 00 00 00 00 00 E6 FB 02 00 00 00 00 00"},
        {"every field full", listRecord(0xFFFF, kListFreqMax, -1, true, true, kListReservedMax, kListDwellMax),
         "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF"},
        {"reserved bits alone", listRecord(0, 0, 0, false, false, kListReservedMax, 0),
         "00 00 00 00 00 00 00 00 00 00 FC 00 00 00 00 00"},
        {"lowest power, highest step", listRecord(0xFFFF, 1, -32768, false, false, 0, 1),
         "FF FF 01 00 00 00 00 00 00 80 00 01 00 00 00 00"},
    };
    // Each case is checked both ways: the exact bytes, then decoding those bytes back into the
    // same seven fields.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = bytesOf(c.record);
        EXPECT_EQ(hex(bytes), c.bytes);
        expectSame(decodeListRecord(bytes.data()), c.record);
    }
}

// kListFreqMax + 2 is 2^48 + 1 and keeps only 1, so byte 2 is 01. na 0xFF keeps 0x3F, so byte 10
// is FC. kListDwellMax + 3 keeps 2, so byte 11 is 02. Every other byte stays 00, so nothing
// spilled into step, power or the flags.
TEST(ListRecord, WideValuesKeepTheirLowBitsAndSpillIntoNoOtherField)
{
    const auto bytes = bytesOf(listRecord(0, kListFreqMax + 2, 0, false, false, 0xFF, kListDwellMax + 3));
    EXPECT_EQ(hex(bytes), "00 00 01 00 00 00 00 00 00 00 FC 02 00 00 00 00");
}

// "fields told apart" gives every byte its own value, so a swapped offset or a reversed byte order
// shows up in the hex.
TEST(PatternRecord, FieldsLieWhereTheLayoutPutsThem)
{
    const struct {
        const char* what;
        PatternRecord record;
        const char* bytes;
    } cases[] = {
        {"1 us on, 2 ms off, 3 loops",
         {1, 3, 2000000, 1000},
         "01 00 03 00 80 84 1E 00 00 00 00 00 E8 03 00 00 00 00 00 00"},
        {"every field full",
         {0xFFFF, 0xFFFF, ~uint64_t{0}, ~uint64_t{0}},
         "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF"},
        {"fields told apart",
         {0x0201, 0x0403, 0x0C0B0A0908070605, 0x14131211100F0E0D},
         "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = bytesOf(c.record);
        EXPECT_EQ(hex(bytes), c.bytes);
        const PatternRecord back = decodePatternRecord(bytes.data());
        EXPECT_EQ(back.step, c.record.step);
        EXPECT_EQ(back.repetitions, c.record.repetitions);
        EXPECT_EQ(back.offtime, c.record.offtime);
        EXPECT_EQ(back.ontime, c.record.ontime);
    }
}

// Each record is written at an offset that is not a multiple of 2, 4 or 8, with zero bytes in
// front of it, and is read back from that same offset.
TEST(StepRecords, ReadFromAnyAddress)
{
    // A record inside a block lies at any offset; nothing assumes alignment.
    std::array<uint8_t, kPatternRecordSize + 1> shifted{};
    // The braces fill step, repetitions, offtime and ontime in declaration order.
    encodePatternRecord({7, 1, 5, 6}, shifted.data() + 1);
    EXPECT_EQ(decodePatternRecord(shifted.data() + 1).step, 7);
    std::array<uint8_t, kListRecordSize + 3> list{};
    encodeListRecord(listRecord(9, 123456789, -5, true, false, 0, 42), list.data() + 3);
    expectSame(decodeListRecord(list.data() + 3), listRecord(9, 123456789, -5, true, false, 0, 42));
}
