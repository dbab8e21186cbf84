/*
 * Converts list records between their packed two-word form, the byte layout of the shared record
 * codec, and the step updates the controller works with. Every field goes in through a setter that
 * masks, and for frequency and dwell clamps, the value into its bits, so a decoded or converted
 * entry never spills one field into another. Getters read the words back. The step conversions
 * also switch units: mHz to Hz, hundredths of a dBm to dBm, microseconds to seconds, and a 1-based
 * step number to a 0-based index.
 */
#include "list/list_entry.h"

#include "output/clamped_words.h"
#include "step_records/list_record.h"

#include <cmath>

namespace bsp {

namespace {

constexpr uint64_t kStepMask = 0xFFFF;
constexpr uint64_t kPowerMask = 0xFFFF;
constexpr uint64_t kLastBit = uint64_t{1} << 16;
constexpr uint64_t kAdvanceBit = uint64_t{1} << 17;
constexpr unsigned kNaShift = 18;
constexpr uint64_t kNaMask = uint64_t{0x3F} << kNaShift;
constexpr unsigned kFreqShift = 16;
constexpr unsigned kDwellShift = 24;

// Clears the bits of `mask` and puts in only the masked part of `bits`. Any bit of `bits` outside
// the mask is dropped.
uint64_t withField(uint64_t word, uint64_t mask, uint64_t bits)
{
    return (word & ~mask) | (bits & mask);
}

// Truncated toward zero, clamped to a signed 16-bit field.
int16_t truncToI16(double value)
{
    // NaN has no integer value, so it becomes 0 and the clamps below never see it.
    if (std::isnan(value)) return 0;
    const double t = std::trunc(value);
    if (t <= -32768.0) return -32768;
    if (t >= 32767.0) return 32767;
    return static_cast<int16_t>(t);
}

}  // namespace

int16_t binListEntry::power() const
{
    const uint32_t raw = static_cast<uint32_t>(word1 & kPowerMask);
    // Sign-extends the 16-bit field by hand. For example, raw 0xFF38 (65336) gives 65336 - 65536 =
    // -200, which is -2.00 dBm.
    return static_cast<int16_t>(raw >= 0x8000 ? static_cast<int32_t>(raw) - 0x10000 : static_cast<int32_t>(raw));
}

void binListEntry::setStep(uint16_t number)
{
    word0 = withField(word0, kStepMask, number);
}

void binListEntry::setFreq(uint64_t milliHertz)
{
    // Clamps before shifting. The frequency then fills every bit above the step number, and the
    // step bits stay as they were.
    word0 = withField(word0, ~kStepMask, (milliHertz > kListFreqMax ? kListFreqMax : milliHertz) << kFreqShift);
}

void binListEntry::setPower(int16_t hundredthsDbm)
{
    // The cast keeps the two's-complement bits, so -200 is stored as 0xFF38, which power() turns
    // back into -200.
    word1 = withField(word1, kPowerMask, static_cast<uint16_t>(hundredthsDbm));
}

void binListEntry::setLast(bool on)
{
    word1 = withField(word1, kLastBit, on ? kLastBit : 0);
}

void binListEntry::setAdvance(bool on)
{
    word1 = withField(word1, kAdvanceBit, on ? kAdvanceBit : 0);
}

void binListEntry::setNa(uint8_t bits)
{
    word1 = withField(word1, kNaMask, static_cast<uint64_t>(bits) << kNaShift);
}

void binListEntry::setDwelltime(uint64_t microseconds)
{
    // The dwell time takes bits 24-63 and is clamped to kListDwellMax before the shift.
    word1 = withField(word1, ~uint64_t{0} << kDwellShift,
                      (microseconds > kListDwellMax ? kListDwellMax : microseconds) << kDwellShift);
}

binListEntry decodeListEntry(const uint8_t* bytes)
{
    // Passing the codec's fields through the setters masks and clamps each one to the width this
    // entry holds.
    const kavri::records::ListRecord record = kavri::records::decodeListRecord(bytes);
    binListEntry entry;
    entry.setStep(record.step);
    entry.setFreq(record.freq);
    entry.setPower(record.power);
    entry.setLast(record.last);
    entry.setAdvance(record.advance);
    entry.setNa(record.na);
    entry.setDwelltime(record.dwelltime);
    return entry;
}

void encodeListEntry(const binListEntry& entry, uint8_t* bytes)
{
    kavri::records::ListRecord record;
    record.step = entry.step();
    record.freq = entry.freq();
    record.power = entry.power();
    record.last = entry.last();
    record.advance = entry.advance();
    record.na = entry.na();
    record.dwelltime = entry.dwelltime();
    kavri::records::encodeListRecord(record, bytes);
}

stStepUpdate_t stepOfListEntry(const binListEntry& entry)
{
    stStepUpdate_t step{};
    // Step number 1 gives index 0.
    step.step = static_cast<uint32_t>(entry.step()) - 1u;
    // Example: 1500000 mHz gives 1500.0 Hz. Power -200 gives -2.0 dBm, and dwell 250000 µs gives
    // 0.25 s.
    step.freqHz = static_cast<double>(entry.freq()) * 0.001;
    step.power = static_cast<float>(entry.power() / 100.0);
    step.stepDwellTime = static_cast<double>(entry.dwelltime()) * 1e-6;
    step.lastStep = entry.last();
    step.advanced = entry.advance();
    return step;
}

binListEntry listEntryOfStep(const stStepUpdate_t& step, uint8_t na)
{
    binListEntry entry;
    // This is the reverse of stepOfListEntry: index 0 is stored as step number 1.
    entry.setStep(static_cast<uint16_t>(step.step + 1));
    entry.setFreq(truncToU64(step.freqHz / 0.001));
    entry.setPower(truncToI16(static_cast<double>(step.power) * 100.0));
    entry.setLast(step.lastStep);
    entry.setAdvance(step.advanced);
    entry.setNa(na);
    entry.setDwelltime(truncToU64(step.stepDwellTime / 1e-6));
    return entry;
}

}  // namespace bsp
