// The pattern record: its byte layout, the round trip through a step, and the truncation of
// the read-back.
#include "pulse_pattern/pattern_entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

std::string bytesOf(const bsp::binPattEntry& entry)
{
    // The buffer is exactly one record long, so the comparison covers every byte the encoder
    // writes.
    std::string bytes(bsp::kPattEntrySize, '\0');
    bsp::encodePattEntry(entry, reinterpret_cast<uint8_t*>(&bytes[0]));
    return bytes;
}

TEST(PattEntry, LittleEndianFieldsWithoutGaps)
{
    bsp::binPattEntry entry;
    entry.step = 0x0102;
    entry.repetitions = 0x0304;
    entry.offtime = 0x05060708090A0B0Cull;
    entry.ontime = 0x0D0E0F1011121314ull;
    // 20 bytes in a row: step (2), repetitions (2), offtime (8), then ontime (8), each low byte
    // first.
    const std::string expected("\x02\x01\x04\x03\x0C\x0B\x0A\x09\x08\x07\x06\x05\x14\x13\x12\x11\x10\x0F\x0E\x0D", 20);
    EXPECT_EQ(bytesOf(entry), expected);

    // Decoded from an odd address, as records lie in a block after its header.
    const std::string shifted = "#" + expected;
    // The one-byte shift makes the decoder read from an unaligned address.
    const bsp::binPattEntry back = bsp::decodePattEntry(reinterpret_cast<const uint8_t*>(shifted.data() + 1));
    EXPECT_EQ(back.step, entry.step);
    EXPECT_EQ(back.repetitions, entry.repetitions);
    EXPECT_EQ(back.offtime, entry.offtime);
    EXPECT_EQ(back.ontime, entry.ontime);
}

TEST(PattEntry, StepOfARecordAndBack)
{
    bsp::binPattEntry entry;
    entry.step = 7;
    entry.repetitions = 65535;
    entry.offtime = 2000;
    entry.ontime = 500;
    const stPatternReq_t step = bsp::stepOfPattEntry(entry, true);
    // The record's step counts from 1, the step's from 0, so 7 becomes 6. Times go from
    // nanoseconds to seconds, so 2000 becomes 2e-6.
    EXPECT_EQ(step.stepNum, 6u);
    EXPECT_EQ(step.stepRep, 65535u);
    EXPECT_DOUBLE_EQ(step.offTime, 2e-6);
    EXPECT_DOUBLE_EQ(step.onTime, 5e-7);
    EXPECT_TRUE(step.lastStep);
    EXPECT_EQ(bytesOf(bsp::pattEntryOfStep(step)), bytesOf(entry));

    entry.step = 0;
    // Step 0 minus 1 wraps in 32 bits to 0xFFFFFFFF.
    EXPECT_EQ(bsp::stepOfPattEntry(entry, false).stepNum, 0xFFFFFFFFu) << "refused by every step update";
}

TEST(PattEntry, ReadBackTruncatesToWholeNanoseconds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        double seconds;
        uint64_t nanoseconds;
    } cases[] = {
        {"31 ns loaded from a record", 31 * 1e-9, 30},
        {"32 ns", 32 * 1e-9, 32},
        {"1.9 ns", 1.9e-9, 1},
        {"negative", -5e-9, 0},
        {"not a number", nan, 0},
        {"beyond the field", 1e11, std::numeric_limits<uint64_t>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stPatternReq_t step{};
        step.onTime = c.seconds;
        step.offTime = c.seconds;
        const bsp::binPattEntry entry = bsp::pattEntryOfStep(step);
        EXPECT_EQ(entry.ontime, c.nanoseconds);
        EXPECT_EQ(entry.offtime, c.nanoseconds);
    }

    stPatternReq_t step{};
    step.stepNum = 0x12345;
    step.stepRep = 0x10002;
    const bsp::binPattEntry cut = bsp::pattEntryOfStep(step);
    // The step is stored plus one, in 16 bits: 0x12346 keeps 0x2346. Repetitions keep their low 16
    // bits, so 0x10002 gives 2.
    EXPECT_EQ(cut.step, 0x2346u);
    EXPECT_EQ(cut.repetitions, 2u);
}

}  // namespace
