/*
 * Converts between stored pattern records and the step requests the pattern code works with.
 * Decoding and encoding are handed to the shared record codec. The two step conversions shift the
 * step number between 1-based and 0-based and convert the times between nanoseconds and seconds.
 */
#include "pulse_pattern/pattern_entry.h"

#include "output/clamped_words.h"

namespace bsp {

binPattEntry decodePattEntry(const uint8_t* bytes)
{
    return kavri::records::decodePatternRecord(bytes);
}

void encodePattEntry(const binPattEntry& entry, uint8_t* bytes)
{
    kavri::records::encodePatternRecord(entry, bytes);
}

stPatternReq_t stepOfPattEntry(const binPattEntry& entry, bool last)
{
    stPatternReq_t step{};
    // The record is 1-based and the step index is 0-based, so record step 3 becomes stepNum 2.
    step.stepNum = static_cast<uint32_t>(entry.step) - 1u;
    step.stepRep = entry.repetitions;
    // Nanoseconds become seconds: an offtime of 1500 gives 1.5e-6.
    step.offTime = static_cast<double>(entry.offtime) * 1e-9;
    step.onTime = static_cast<double>(entry.ontime) * 1e-9;
    step.lastStep = last;
    return step;
}

binPattEntry pattEntryOfStep(const stPatternReq_t& step)
{
    binPattEntry entry;
    entry.step = static_cast<uint16_t>(step.stepNum + 1);
    entry.repetitions = static_cast<uint16_t>(step.stepRep);
    // Dividing by 1e-9 can land just below a whole number, which truncation then drops by one
    // nanosecond.
    entry.offtime = truncToU64(step.offTime / 1e-9);
    entry.ontime = truncToU64(step.onTime / 1e-9);
    return entry;
}

}  // namespace bsp
