// Both ends of an upload: the blocks the front panel sends are the documented bytes, the
// module reads from them the steps the user edited, and the module writes the same bytes
// back when the list is stored or queried.
#include "gui_common/list_records.h"
#include "list/list_entry.h"
#include "pulse_pattern/pattern_entry.h"
#include "step_records/list_record.h"
#include "step_records/pattern_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Writes upper-case hex pairs with one space between them, the form the expected strings use; for
// example, bytes 0x01 and 0xA5 give "01 A5".
std::string hex(const uint8_t* bytes, size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        if (i) text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

// The record bytes of a whole upload message (header and line end taken off).
std::vector<uint8_t> recordsOf(const QByteArray& message, size_t recordSize, size_t count)
{
    const std::string text = message.toStdString();
    const std::string bytes = std::to_string(recordSize * count);
    // The header is " #", then the digit count of the byte total, then the total itself; three
    // 16-byte list records give " #248".
    const std::string header = " #" + std::to_string(bytes.size()) + bytes;
    const size_t start = text.find(header);
    EXPECT_NE(start, std::string::npos);
    // The records must be followed by exactly two more bytes, the line end, and nothing else.
    EXPECT_EQ(text.size(), start + header.size() + recordSize * count + 2);
    const auto* data = reinterpret_cast<const uint8_t*>(text.data()) + start + header.size();
    return std::vector<uint8_t>(data, data + recordSize * count);
}

}  // namespace

TEST(StepRecordEnds, AListTheFrontPanelSendsIsTheListTheModuleStores)
{
    // The micro sign followed by "s", used as the unit text for microseconds.
    const char* us = "\u00b5s";
    const struct {
        const char* what;
        double frequency;
        const char* frequencyUnit;
        double power;
        double dwell;
        const char* dwellUnit;
        const char* advance;
        const char* bytes;  // the documented layout
        double hz;
        float dbm;
        double seconds;
    } steps[] = {
        {"1 GHz, 0 dBm, 1 ms", 1, "GHz", 0, 1, "ms", "Run", "01 00 00 10 A5 D4 E8 00 00 00 00 E8 03 00 00 00", 1e9,
         0.0f, 1e-3},
        {"-10.5 dBm, waits", 250, "MHz", -10.5, 500, us, "Wait", "02 00 00 44 29 35 3A 00 E6 FB 02 F4 01 00 00 00",
         250e6, -10.5f, 500e-6},
        {"40 GHz, 2 s, last", 40, "GHz", 19.5, 2, "s", "Run", "03 00 00 80 CA 39 61 24 9E 07 01 80 84 1E 00 00", 40e9,
         19.5f, 2.0},
    };
    // points holds raw pointers only; owned keeps each list_point alive until the test ends.
    std::vector<std::unique_ptr<list_point>> owned;
    ListPoints points;
    for (size_t i = 0; i < std::size(steps); ++i) {
        auto point = std::make_unique<list_point>();
        // Step numbers start at 1, both here and in the record's step field.
        point->step_number = static_cast<int>(i + 1);
        point->frequency = steps[i].frequency;
        point->freq_units = steps[i].frequencyUnit;
        point->power = steps[i].power;
        point->dwell_time = steps[i].dwell;
        point->dwell_units = steps[i].dwellUnit;
        point->advance = steps[i].advance;
        points.push_back(point.get());
        owned.push_back(std::move(point));
    }
    const std::vector<uint8_t> block = recordsOf(listDataBlock(points), bsp::kListEntrySize, points.size());
    // recordsOf cuts the block by bsp::kListEntrySize, so this size check also requires that size
    // to equal kListRecordSize.
    ASSERT_EQ(block.size(), std::size(steps) * kavri::records::kListRecordSize);

    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].what);
        const uint8_t* record = block.data() + i * bsp::kListEntrySize;
        // Step 2 worked: 250 MHz is 250,000,000,000 mHz, 0x3A35294400, which shifted to bits 16-63
        // gives bytes 00 44 29 35 3A. -10.5 dBm is -1050, 0xFBE6, stored as E6 FB. Wait sets the
        // advance bit, 0x02 in byte 10. 500 µs is 0x1F4, stored as F4 01 from byte 11.
        EXPECT_EQ(hex(record, bsp::kListEntrySize), steps[i].bytes);

        const stStepUpdate_t step = bsp::stepOfListEntry(bsp::decodeListEntry(record));
        // The test expects the module's step index to be the record's step number minus one, and
        // expects only the third record to carry the last-step bit.
        EXPECT_EQ(step.step, i);
        EXPECT_DOUBLE_EQ(step.freqHz, steps[i].hz);
        EXPECT_FLOAT_EQ(step.power, steps[i].dbm);
        EXPECT_DOUBLE_EQ(step.stepDwellTime, steps[i].seconds);
        // Wait is the only other advance text here; it is expected to set advanced.
        EXPECT_EQ(step.advanced, std::string(steps[i].advance) != "Run");
        EXPECT_EQ(step.lastStep, i + 1 == std::size(steps));

        // Stored or queried, the module writes the bytes it was sent.
        uint8_t back[bsp::kListEntrySize] = {};
        bsp::encodeListEntry(bsp::listEntryOfStep(step), back);
        EXPECT_EQ(hex(back, sizeof back), steps[i].bytes);
    }
}

TEST(StepRecordEnds, APatternTheFrontPanelSendsIsThePatternTheModuleStores)
{
    const char* us = "\u00b5s";
    const struct {
        const char* what;
        double on;
        const char* onUnit;
        double off;
        const char* offUnit;
        int loops;
        const char* bytes;
        double onSeconds;
        double offSeconds;
    } steps[] = {
        {"1 us on, 2 ms off, 3 loops", 1, us, 2, "ms", 3, "01 00 03 00 80 84 1E 00 00 00 00 00 E8 03 00 00 00 00 00 00",
         1e-6, 2e-3},
        {"1 s on, 800 ns off, 65535 loops", 1, "s", 800, "ns", 65535,
         "02 00 FF FF 20 03 00 00 00 00 00 00 00 CA 9A 3B 00 00 00 00", 1.0, 800e-9},
    };
    // Same ownership as in the list test: raw pointers in points, with owned keeping them alive.
    std::vector<std::unique_ptr<pattern_point>> owned;
    PatternPoints points;
    for (size_t i = 0; i < std::size(steps); ++i) {
        auto point = std::make_unique<pattern_point>();
        point->step_number = static_cast<int>(i + 1);
        point->on_time = steps[i].on;
        point->on_time_units = steps[i].onUnit;
        point->off_time = steps[i].off;
        point->off_time_units = steps[i].offUnit;
        point->loops = steps[i].loops;
        points.push_back(point.get());
        owned.push_back(std::move(point));
    }
    const std::vector<uint8_t> block = recordsOf(patternDataBlock(points), bsp::kPattEntrySize, points.size());
    ASSERT_EQ(block.size(), std::size(steps) * kavri::records::kPatternRecordSize);

    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].what);
        const uint8_t* record = block.data() + i * bsp::kPattEntrySize;
        // Step 1 worked: the 2 ms off time is 2,000,000 ns, 0x1E8480, stored as 80 84 1E at offset
        // 4. The 1 µs on time is 1000 ns, stored as E8 03 at offset 12. The 3 loops fill bytes
        // 2-3.
        EXPECT_EQ(hex(record, bsp::kPattEntrySize), steps[i].bytes);

        // A pattern record has no last-step mark, so the caller supplies lastStep from the
        // record's place in the block.
        const bool last = i + 1 == std::size(steps);
        const stPatternReq_t step = bsp::stepOfPattEntry(bsp::decodePattEntry(record), last);
        EXPECT_EQ(step.stepNum, i);
        EXPECT_EQ(step.stepRep, static_cast<uint32_t>(steps[i].loops));
        EXPECT_DOUBLE_EQ(step.onTime, steps[i].onSeconds);
        EXPECT_DOUBLE_EQ(step.offTime, steps[i].offSeconds);
        EXPECT_EQ(step.lastStep, last);
    }
}
