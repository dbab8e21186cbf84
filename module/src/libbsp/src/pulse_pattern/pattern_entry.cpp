#include "pulse_pattern/pattern_entry.h"

#include "output/clamped_words.h"

namespace bsp {

namespace {

uint64_t loadLe(const uint8_t* bytes, size_t size)
{
    uint64_t value = 0;
    for (size_t i = size; i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

void storeLe(uint8_t* bytes, uint64_t value, size_t size)
{
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

binPattEntry decodePattEntry(const uint8_t* bytes)
{
    binPattEntry entry;
    entry.step = static_cast<uint16_t>(loadLe(bytes + kPattStepAt, 2));
    entry.repetitions = static_cast<uint16_t>(loadLe(bytes + kPattRepetitionsAt, 2));
    entry.offtime = loadLe(bytes + kPattOfftimeAt, 8);
    entry.ontime = loadLe(bytes + kPattOntimeAt, 8);
    return entry;
}

void encodePattEntry(const binPattEntry& entry, uint8_t* bytes)
{
    storeLe(bytes + kPattStepAt, entry.step, 2);
    storeLe(bytes + kPattRepetitionsAt, entry.repetitions, 2);
    storeLe(bytes + kPattOfftimeAt, entry.offtime, 8);
    storeLe(bytes + kPattOntimeAt, entry.ontime, 8);
}

stPatternReq_t stepOfPattEntry(const binPattEntry& entry, bool last)
{
    stPatternReq_t step{};
    step.stepNum = static_cast<uint32_t>(entry.step) - 1u;
    step.stepRep = entry.repetitions;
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
    entry.offtime = truncToU64(step.offTime / 1e-9);
    entry.ontime = truncToU64(step.onTime / 1e-9);
    return entry;
}

}  // namespace bsp
