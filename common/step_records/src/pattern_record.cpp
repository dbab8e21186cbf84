/*
 * Reads and writes the four pattern fields at fixed byte offsets with loadLittle and storeLittle.
 * The static_assert ties those offsets to the member widths, so the 20 bytes hold no gap or
 * overlap. Each stored width equals its member's width, so encoding and then decoding gives back
 * every field unchanged.
 */
#include "step_records/pattern_record.h"

#include "little_endian.h"

namespace kavri::records {

namespace {

// Where each field lies in the record.
constexpr std::size_t kStepAt = 0;
constexpr std::size_t kRepetitionsAt = 2;
constexpr std::size_t kOfftimeAt = 4;
constexpr std::size_t kOntimeAt = 12;
// Widening a member without moving the offsets after it makes this check fail at compile time.
static_assert(kRepetitionsAt == kStepAt + sizeof(PatternRecord::step) &&
                  kOfftimeAt == kRepetitionsAt + sizeof(PatternRecord::repetitions) &&
                  kOntimeAt == kOfftimeAt + sizeof(PatternRecord::offtime) &&
                  kPatternRecordSize == kOntimeAt + sizeof(PatternRecord::ontime),
              "a pattern record is its four fields back to back");

}  // namespace

PatternRecord decodePatternRecord(const std::uint8_t* bytes)
{
    PatternRecord record;
    record.step = static_cast<std::uint16_t>(loadLittle(bytes + kStepAt, 2));
    record.repetitions = static_cast<std::uint16_t>(loadLittle(bytes + kRepetitionsAt, 2));
    record.offtime = loadLittle(bytes + kOfftimeAt, 8);
    record.ontime = loadLittle(bytes + kOntimeAt, 8);
    return record;
}

void encodePatternRecord(const PatternRecord& record, std::uint8_t* bytes)
{
    storeLittle(bytes + kStepAt, record.step, 2);
    storeLittle(bytes + kRepetitionsAt, record.repetitions, 2);
    storeLittle(bytes + kOfftimeAt, record.offtime, 8);
    storeLittle(bytes + kOntimeAt, record.ontime, 8);
}

}  // namespace kavri::records
