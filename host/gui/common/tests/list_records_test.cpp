// The upload records byte for byte, the block framing and the bit packing.
#include "gui_common/bit_array.h"
#include "gui_common/list_records.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Non-finite inputs for the cases that must produce no record and name the field they fail on.
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// "01 00 ..." as the tables write it.
std::string hex(const QByteArray& bytes)
{
    // Qt's toHex with a space separator, upper-cased, so a record compares directly against the
    // "01 00 ..." strings in the case tables.
    return bytes.toHex(' ').toUpper().toStdString();
}

// Builds a list point with the given fields; the advance text defaults to "Run", and every other
// field, such as last, keeps the point's default.
list_point listStep(int step, double frequency, const char* frequencyUnit, double power, double dwell,
                    const char* dwellUnit, const char* advance = "Run")
{
    list_point point;
    point.step_number = step;
    point.frequency = frequency;
    point.freq_units = frequencyUnit;
    point.power = power;
    point.dwell_time = dwell;
    point.dwell_units = dwellUnit;
    point.advance = advance;
    return point;
}

pattern_point patternStep(int step, double on, const char* onUnit, double off, const char* offUnit, int loops)
{
    pattern_point point;
    point.step_number = step;
    point.on_time = on;
    point.on_time_units = onUnit;
    point.off_time = off;
    point.off_time_units = offUnit;
    point.loops = loops;
    return point;
}

// One row of the list record table: what labels the case in failure output, and last and advance
// are the flags passed to SetListData alongside the point.
struct ListRecordCase {
    const char* what;
    list_point point;
    int last;
    int advance;
    const char* bytes;  // null: no record
    // Only read when bytes is null: the field name listStepMisfit is expected to report.
    const char* misfit;
};

TEST(ListRecord, Fields)
{
    // The micro sign written as a UTF-8 escape; the "us" spelling in another case is treated as a
    // different unit text.
    const char* us = "\u00b5s";
    const ListRecordCase cases[] = {
        {"1 GHz, 0 dBm, 1 ms, last", listStep(1, 1, "GHz", 0, 1, "ms"), 1, 0,
         "01 00 00 10 A5 D4 E8 00 00 00 01 E8 03 00 00 00", nullptr},
        {"-10.5 dBm", listStep(2, 1, "GHz", -10.5, 1, "ms"), 0, 0, "02 00 00 10 A5 D4 E8 00 E6 FB 00 E8 03 00 00 00",
         nullptr},
        {"advance", listStep(3, 100, "MHz", 5, 500, us), 0, 1, "03 00 00 E8 76 48 17 00 F4 01 02 F4 01 00 00 00",
         nullptr},
        {"last and advance", listStep(4, 10, "KHz", 0, 2, "s"), 7, 9, "04 00 80 96 98 00 00 00 00 00 03 80 84 1E 00 00",
         nullptr},
        {"Hz", listStep(5, 1, "Hz", 0, 1, us), 0, 0, "05 00 E8 03 00 00 00 00 00 00 00 01 00 00 00 00", nullptr},
        {"1.5 us truncated", listStep(1, 1, "Hz", 0, 1.5, us), 0, 0, "01 00 E8 03 00 00 00 00 00 00 00 01 00 00 00 00",
         nullptr},
        {"500 ns truncated", listStep(1, 1, "Hz", 0, 500, "ns"), 0, 0,
         "01 00 E8 03 00 00 00 00 00 00 00 00 00 00 00 00", nullptr},
        {"other unit texts not scaled", listStep(1, 7, "mHz", 0, 3, "us"), 0, 0,
         "01 00 07 00 00 00 00 00 00 00 00 03 00 00 00 00", nullptr},
        {"step number low 16 bits", listStep(65537, 0, "Hz", 0, 0, us), 0, 0,
         "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", nullptr},
        {"largest fields", listStep(1, 281474976710655.0, "mHz", 327.67, 1099511627775.0, us), 0, 0,
         "01 00 FF FF FF FF FF FF FF 7F 00 FF FF FF FF FF", nullptr},
        {"lowest power", listStep(1, 0, "Hz", -327.68, 0, us), 0, 0, "01 00 00 00 00 00 00 00 00 80 00 00 00 00 00 00",
         nullptr},
        {"a hair below zero truncates to 0", listStep(1, -0.0001, "Hz", 0, -0.5, "ns"), 0, 0,
         "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", nullptr},
        {"negative frequency", listStep(1, -1, "Hz", 0, 1, us), 1, 0, nullptr, "frequency"},
        {"frequency beyond 48 bits", listStep(1, 281474976710656.0, "mHz", 0, 1, us), 1, 0, nullptr, "frequency"},
        {"NaN frequency", listStep(1, kNan, "GHz", 0, 1, us), 1, 0, nullptr, "frequency"},
        {"power above the field", listStep(1, 1, "GHz", 327.68, 1, us), 1, 0, nullptr, "power"},
        {"power below the field", listStep(1, 1, "GHz", -327.69, 1, us), 1, 0, nullptr, "power"},
        {"infinite power", listStep(1, 1, "GHz", -kInf, 1, us), 1, 0, nullptr, "power"},
        {"dwell beyond 40 bits", listStep(1, 1, "GHz", 0, 1099511627776.0, us), 1, 0, nullptr, "dwell time"},
        {"negative dwell", listStep(1, 1, "GHz", 0, -1, "ms"), 1, 0, nullptr, "dwell time"},
    };
    // Each case checks that SetListData and listStepMisfit agree: a point that packs has no
    // misfit, and one that does not gives an empty record plus the named field. An ASSERT failure
    // returns from the whole test, so the remaining cases are skipped.
    for (const ListRecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray record = SetListData(&c.point, c.last, c.advance);
        if (c.bytes) {
            EXPECT_EQ(hex(record), c.bytes);
            EXPECT_EQ(listStepMisfit(c.point), nullptr);
        } else {
            EXPECT_TRUE(record.isEmpty());
            ASSERT_NE(listStepMisfit(c.point), nullptr);
            EXPECT_STREQ(listStepMisfit(c.point), c.misfit);
        }
    }
    // A null point yields an empty record whatever flags accompany it.
    EXPECT_TRUE(SetListData(nullptr, 1, 1).isEmpty());
}

// Same layout as ListRecordCase, minus the last and advance flags, since SetPattData takes only
// the point.
struct PatternRecordCase {
    const char* what;
    pattern_point point;
    const char* bytes;
    const char* misfit;
};

TEST(PatternRecord, Fields)
{
    const char* us = "\u00b5s";
    const PatternRecordCase cases[] = {
        {"1 us on, 2 ms off, 3 loops", patternStep(1, 1, us, 2, "ms", 3),
         "01 00 03 00 80 84 1E 00 00 00 00 00 E8 03 00 00 00 00 00 00", nullptr},
        {"seconds and ns", patternStep(2, 1, "s", 30.9, "ns", 65535),
         "02 00 FF FF 1E 00 00 00 00 00 00 00 00 CA 9A 3B 00 00 00 00", nullptr},
        {"negative times fit the signed field", patternStep(3, -1, "ns", -2, "x", 0),
         "03 00 00 00 FE FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF", nullptr},
        {"time beyond 64 bits", patternStep(1, 1e19, "ns", 1, "ns", 1), nullptr, "on time"},
        {"infinite off time", patternStep(1, 1, "ns", kInf, "s", 1), nullptr, "off time"},
        {"NaN on time", patternStep(1, kNan, "ms", 1, "ns", 1), nullptr, "on time"},
        {"negative loops", patternStep(1, 1, "ns", 1, "ns", -1), nullptr, "loop count"},
        {"loops beyond 16 bits", patternStep(1, 1, "ns", 1, "ns", 65536), nullptr, "loop count"},
    };
    for (const PatternRecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case checks that SetPattData and patternStepMisfit agree, as in the list table.
        const QByteArray record = SetPattData(&c.point);
        if (c.bytes) {
            EXPECT_EQ(hex(record), c.bytes);
            EXPECT_EQ(patternStepMisfit(c.point), nullptr);
        } else {
            EXPECT_TRUE(record.isEmpty());
            ASSERT_NE(patternStepMisfit(c.point), nullptr);
            EXPECT_STREQ(patternStepMisfit(c.point), c.misfit);
        }
    }
    // A null point yields an empty record.
    EXPECT_TRUE(SetPattData(nullptr).isEmpty());
}

TEST(Block, DigitCount)
{
    // Each pair is an input and its expected decimal digit count; zero and negatives count as one
    // digit.
    const std::pair<long long, int> cases[] = {
        {1, 1},     {9, 1},     {10, 2},        {16, 2},          {48, 2},         {99, 2}, {100, 3},
        {10000, 5}, {65536, 5}, {999999999, 9}, {1000000000, 10}, {LLONG_MAX, 19}, {0, 1},  {-5, 1}};
    for (const auto& [x, digits] : cases) EXPECT_EQ(countDigit(x), digits) << x;
}

// Points owned by the test, handed over as the screens hand them: a vector of pointers.
template <typename Point>
struct Points {
    // The owning vector keeps the points alive. The points live on the heap, so pointers taken
    // earlier stay valid when the vector reallocates.
    std::vector<std::unique_ptr<Point>> owned;
    // Parallel view in the form the block builders take.
    std::vector<Point*> pointers;

    void add(const Point& point)
    {
        owned.push_back(std::make_unique<Point>(point));
        pointers.push_back(owned.back().get());
    }
};

TEST(Block, ListFraming)
{
    Points<list_point> list;
    list_point first = listStep(1, 1, "GHz", 0, 1, "ms", "Wait");
    // Expected below as last 0, so the builder ignores the point's own flag.
    first.last = 1;  // the position decides, not the point's flag
    list.add(first);
    list.add(listStep(2, 2, "GHz", -10.5, 1, "ms", "run"));
    list.add(listStep(3, 3, "GHz", 1, 1, "ms"));
    // Three 16-byte records give a 48-byte payload: ":LIST:DATA #" is 12 characters, then the
    // digit count 2, then "48", a 15-byte header, and "\r\n" closes the block.
    const QByteArray block = listDataBlock(list.pointers);
    ASSERT_EQ(block.size(), 15 + 48 + 2);
    EXPECT_EQ(block.left(15), ":LIST:DATA #248");
    // The test expects every step but the final one to get last 0 and advance 1, whatever its
    // advance text. The final step gets last 1 and advance 0.
    EXPECT_EQ(block.mid(15, 16), SetListData(list.pointers[0], 0, 1));
    EXPECT_EQ(block.mid(31, 16), SetListData(list.pointers[1], 0, 1)) << "only \"Run\" runs on";
    EXPECT_EQ(block.mid(47, 16), SetListData(list.pointers[2], 1, 0));
    EXPECT_EQ(block.right(2), "\r\n");
    // The builder must not write the computed last flag back into the caller's point.
    EXPECT_EQ(list.pointers[2]->last, 0) << "building leaves the points as they are";

    Points<list_point> long_list;
    // 625 steps of 16 bytes make 10000 payload bytes, a five-digit length. The header ":LIST:DATA
    // #510000" is therefore 18 bytes.
    for (int step = 1; step <= 625; ++step) long_list.add(listStep(step, 1, "GHz", 0, 1, "ms"));
    const QByteArray longBlock = listDataBlock(long_list.pointers);
    EXPECT_TRUE(longBlock.startsWith(":LIST:DATA #510000"));
    EXPECT_EQ(longBlock.size(), 18 + 10000 + 2);
}

TEST(Block, PatternFraming)
{
    const char* us = "\u00b5s";
    Points<pattern_point> pattern;
    pattern.add(patternStep(1, 1, us, 2, "ms", 3));
    pattern.add(patternStep(2, 5, "ns", 5, "ns", 1));
    // Two 20-byte pattern records give a 40-byte payload behind a 15-byte header.
    const QByteArray block = patternDataBlock(pattern.pointers);
    EXPECT_EQ(block.left(15), ":PATT:DATA #240");
    EXPECT_EQ(block.mid(15, 20), SetPattData(pattern.pointers[0]));
    EXPECT_EQ(block.mid(35, 20), SetPattData(pattern.pointers[1]));
    EXPECT_EQ(block.mid(55), "\r\n");
}

TEST(Block, NothingWhenAStepCannotBePacked)
{
    Points<list_point> list;
    for (int step = 1; step <= 4; ++step) list.add(listStep(step, 1, "GHz", 0, 1, "ms"));
    // The third step, at zero-based index 2, now fails packing on its frequency.
    list.pointers[2]->frequency = -1;
    // Seeded with a value no case reports, so the test shows the builder overwrote it.
    int bad = 99;
    EXPECT_TRUE(listDataBlock(list.pointers, &bad).isEmpty());
    EXPECT_EQ(bad, 2);
    // A null entry is reported at its index just like an unpackable step; the point itself stays
    // owned by the test.
    list.pointers[2] = nullptr;
    EXPECT_TRUE(listDataBlock(list.pointers, &bad).isEmpty());
    EXPECT_EQ(bad, 2);
    // An empty list gives an empty block and reports -1, because no single step is at fault.
    EXPECT_TRUE(listDataBlock(ListPoints(), &bad).isEmpty());
    EXPECT_EQ(bad, -1);

    Points<pattern_point> pattern;
    pattern.add(patternStep(1, 1, "ns", 1, "ns", 1));
    // 70000 loops exceeds the 16-bit loop field, so index 1 is reported.
    pattern.add(patternStep(2, 1, "ns", 1, "ns", 70000));
    EXPECT_TRUE(patternDataBlock(pattern.pointers, &bad).isEmpty());
    EXPECT_EQ(bad, 1);
}

// Builds a QBitArray in the order given, treating any nonzero value as a set bit.
QBitArray bitsOf(std::initializer_list<int> values)
{
    QBitArray bits(static_cast<int>(values.size()));
    int i = 0;
    for (int value : values) bits.setBit(i++, value != 0);
    return bits;
}

TEST(Bits, PackedFirstBitMostSignificant)
{
    // Ten bits fill two bytes: the first bit becomes the top bit of the first byte, and the unused
    // low bits of the last byte are zero.
    EXPECT_EQ(hex(convertBitArrayToByteArray(bitsOf({1, 0, 0, 0, 0, 0, 0, 1, 1, 1}))), "81 C0");
    EXPECT_EQ(hex(convertBitArrayToByteArray(bitsOf({1, 1, 1, 1, 1, 1, 1, 1}))), "FF");
    EXPECT_EQ(hex(convertBitArrayToByteArray(bitsOf({0, 1}))), "40");
    // 17 bits round up to 3 bytes; an empty array gives no bytes.
    EXPECT_EQ(hex(convertBitArrayToByteArray(QBitArray(17))), "00 00 00");
    EXPECT_TRUE(convertBitArrayToByteArray(QBitArray()).isEmpty());
}

TEST(Bits, SetBitWritesOneBitAndMovesOn)
{
    // Starts with all bits set, so a written 0 shows up as a cleared bit.
    QBitArray bits(4, true);
    long index = 1;
    // Writes bit 1 of 0x5, which is 0, into bits[1] and moves the index to 2. Bit 2 of 0x5 is 1,
    // and bit 31 of -1 is set, filling bits[2] and bits[3] and leaving the index at 4.
    EXPECT_TRUE(setBit(0x5, bits, index, 1));  // a 0 clears
    EXPECT_TRUE(setBit(0x5, bits, index, 2));
    EXPECT_TRUE(setBit(-1, bits, index, 31));
    EXPECT_EQ(index, 4);
    EXPECT_EQ(bits, bitsOf({1, 0, 1, 1}));

    // Outside the array or the word: nothing changes.
    EXPECT_FALSE(setBit(0, bits, index, 0));
    // A rejected write leaves the index where it was.
    EXPECT_EQ(index, 4);
    // A negative index is rejected too.
    index = -1;
    EXPECT_FALSE(setBit(0, bits, index, 0));
    index = 0;
    // Bit positions outside 0 to 31 fail even at a valid index.
    EXPECT_FALSE(setBit(0, bits, index, 32));
    EXPECT_FALSE(setBit(0, bits, index, -1));
    EXPECT_EQ(index, 0);
    // None of the rejected calls touched the array.
    EXPECT_EQ(bits, bitsOf({1, 0, 1, 1}));
}

}  // namespace
