#include "list/list_entry.h"

#include "output/clamped_words.h"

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

uint64_t loadLe64(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

void storeLe64(uint8_t* bytes, uint64_t value)
{
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t withField(uint64_t word, uint64_t mask, uint64_t bits)
{
    return (word & ~mask) | (bits & mask);
}

// Truncated toward zero, clamped to a signed 16-bit field.
int16_t truncToI16(double value)
{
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
    return static_cast<int16_t>(raw >= 0x8000 ? static_cast<int32_t>(raw) - 0x10000 : static_cast<int32_t>(raw));
}

void binListEntry::setStep(uint16_t number)
{
    word0 = withField(word0, kStepMask, number);
}

void binListEntry::setFreq(uint64_t milliHertz)
{
    word0 = withField(word0, ~kStepMask, (milliHertz > kListFreqMax ? kListFreqMax : milliHertz) << kFreqShift);
}

void binListEntry::setPower(int16_t hundredthsDbm)
{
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
    word1 = withField(word1, ~uint64_t{0} << kDwellShift,
                      (microseconds > kListDwellMax ? kListDwellMax : microseconds) << kDwellShift);
}

binListEntry decodeListEntry(const uint8_t* bytes)
{
    binListEntry entry;
    entry.word0 = loadLe64(bytes);
    entry.word1 = loadLe64(bytes + 8);
    return entry;
}

void encodeListEntry(const binListEntry& entry, uint8_t* bytes)
{
    storeLe64(bytes, entry.word0);
    storeLe64(bytes + 8, entry.word1);
}

stStepUpdate_t stepOfListEntry(const binListEntry& entry)
{
    stStepUpdate_t step{};
    step.step = static_cast<uint32_t>(entry.step()) - 1u;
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
