// The list record: its byte layout, the conversions to and from a step (truncated as the
// engine reads them back), the clamps of out-of-field values and the reserved bits.
#include "list/list_entry.h"
#include "list_steps.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

using namespace bsp;
using list_test::step;

namespace {

// Checks how one list step is packed into a fixed-size record and back. listEntryOfStep converts a
// step, encodeListEntry and decodeListEntry move the record to and from bytes, and stepOfListEntry
// turns a record back into a step. The tests pin the byte offsets and the units: millihertz,
// hundredths of a dBm, microseconds and a one-based step number. They also cover truncation on
// conversion, clamping of out-of-field values and the passage of reserved bits. bytesOf encodes
// into a zeroed array, so bytes the encoder skips read as 0.
std::array<uint8_t, kListEntrySize> bytesOf(const binListEntry& entry)
{
    std::array<uint8_t, kListEntrySize> bytes{};
    encodeListEntry(entry, bytes.data());
    return bytes;
}

}  // namespace

TEST(ListEntry, FieldsLieWhereTheHostPutsThem)
{
    // Step 2 (index 1), 1 GHz, -10 dBm, last, advance, 1 ms.
    const std::array<uint8_t, kListEntrySize> expected = {
        0x02, 0x00,                          // step number
        0x00, 0x10, 0xA5, 0xD4, 0xE8, 0x00,  // 1e12 mHz, 48 bits
        0x18, 0xFC,                          // -1000 (0.01 dBm)
        0x03,                                // last (bit 0), advance (bit 1)
        0xE8, 0x03, 0x00, 0x00, 0x00,        // 1000 us, 40 bits
    };
    // Index 1 is written as step number 2. 1e9 Hz times 1000 gives 1e12 mHz, -10 dBm times 100
    // gives -1000, and 1e-3 s gives 1000 us, each stored little-endian.
    EXPECT_EQ(bytesOf(listEntryOfStep(step(1, 1e9, -10.0f, 1e-3, true, true))), expected);

    const binListEntry decoded = decodeListEntry(expected.data());
    EXPECT_EQ(decoded.step(), 2);
    EXPECT_EQ(decoded.freq(), 1000000000000u);
    EXPECT_EQ(decoded.power(), -1000);
    EXPECT_TRUE(decoded.last());
    EXPECT_TRUE(decoded.advance());
    EXPECT_EQ(decoded.na(), 0);
    EXPECT_EQ(decoded.dwelltime(), 1000u);
}

TEST(ListEntry, RoundTripKeepsWhatTheFieldsHoldAndTruncatesTheRest)
{
    const struct {
        const char* what;
        stStepUpdate_t in;
        uint64_t freq;
        int16_t power;
        uint64_t dwell;
        bool stable;  // a record read back is written the same
    } cases[] = {
        {"1 GHz exact", step(0, 1e9, 0.0f, 1e-3), 1000000000000u, 0, 1000, true},
        {"19.99 dBm as a float truncates", step(0, 1e9, 19.99f, 1e-3), 1000000000000u, 1998, 1000, false},
        {"negative power truncates toward zero", step(0, 1e9, -19.99f, 1e-3), 1000000000000u, -1998, 1000, false},
        {"1.000001 s", step(0, 40e9, -90.0f, 1.000001), 40000000000000u, -9000, 1000001, true},
        {"50 kHz", step(0, 50e3, 20.0f, 1e-6), 50000000u, 2000, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = bytesOf(listEntryOfStep(c.in));
        const binListEntry record = decodeListEntry(bytes.data());
        // The decoded fields show truncation directly: 19.99f is just under 19.99, so times 100 it
        // falls below 1999 and becomes 1998.
        EXPECT_EQ(record.freq(), c.freq);
        EXPECT_EQ(record.power(), c.power);
        EXPECT_EQ(record.dwelltime(), c.dwell);
        const stStepUpdate_t back = stepOfListEntry(record);
        EXPECT_EQ(back.step, c.in.step);
        // Only stable cases must re-encode byte for byte; a truncated power reads back 0.01 dBm
        // lower.
        if (c.stable) {
            EXPECT_EQ(bytesOf(listEntryOfStep(back)), bytes);
        }
        // Truncation is kept: 19.99 dBm read back as 19.98 is written as 1997.
        if (!c.stable) {
            EXPECT_EQ(listEntryOfStep(back).power(), c.power > 0 ? c.power - 1 : c.power + 1);
        }
    }
    // A whole number of hertz survives the round trip exactly.
    EXPECT_EQ(stepOfListEntry(decodeListEntry(bytesOf(listEntryOfStep(step(0, 1e9, 0, 1))).data())).freqHz, 1e9);
}

TEST(ListEntry, StepNumberZeroGivesAnIndexNoTableTakes)
{
    binListEntry record;
    record.setStep(0);
    // Step number 0 becomes index 0xFFFFFFFF, zero minus one wrapped, which no table accepts; 4096
    // becomes 4095, the highest index.
    EXPECT_EQ(stepOfListEntry(record).step, 0xFFFFFFFFu);
    record.setStep(4096);
    EXPECT_EQ(stepOfListEntry(record).step, 4095u);
}

TEST(ListEntry, ValuesBeyondTheirFieldsAreClampedAndNeverSpillIntoOthers)
{
    // Frequency, power and dwell past their fields clamp to each field's maximum. Index 0 still
    // gives step number 1, and the flags and reserved bits stay 0.
    const binListEntry huge = listEntryOfStep(step(0, 1e30, 1000.0f, 1e30, false, false));
    EXPECT_EQ(huge.freq(), kListFreqMax);
    EXPECT_EQ(huge.power(), 32767);
    EXPECT_EQ(huge.dwelltime(), kListDwellMax);
    EXPECT_EQ(huge.step(), 1);
    EXPECT_FALSE(huge.last());
    EXPECT_FALSE(huge.advance());
    EXPECT_EQ(huge.na(), 0);

    // Negative values clamp to the field minimum: 0 for the unsigned frequency and dwell, -32768
    // for the signed power.
    const binListEntry negative = listEntryOfStep(step(0, -5.0, -1000.0f, -1.0));
    EXPECT_EQ(negative.freq(), 0u);
    EXPECT_EQ(negative.power(), -32768);
    EXPECT_EQ(negative.dwelltime(), 0u);
}

TEST(ListEntry, ReservedBitsTravelUntouched)
{
    std::array<uint8_t, kListEntrySize> bytes{};
    bytes[10] = 0xFC;  // every reserved bit, neither flag
    const binListEntry record = decodeListEntry(bytes.data());
    EXPECT_EQ(record.na(), 0x3F);
    EXPECT_FALSE(record.last());
    EXPECT_FALSE(record.advance());
    EXPECT_EQ(bytesOf(record), bytes);
    // Passing the decoded reserved bits back into listEntryOfStep keeps them in byte 10.
    const binListEntry rewritten = listEntryOfStep(stepOfListEntry(record), record.na());
    EXPECT_EQ(bytesOf(rewritten)[10], 0xFC);
}
