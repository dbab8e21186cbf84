/*
 * Checks the slot table: 32-byte rows, each a key letter followed by a value of at most 30
 * characters, with 26 slots that sortSlots places one per letter A to Z. The tests cover decoding
 * payload bytes with forced terminators and short input, encoding back, and setting, finding,
 * sorting and merging slots. They also cover reading rows straight from a packet's payload and
 * counting the whole rows received.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "maint/slot_table.h"

namespace kavri::maint {
namespace {

FlashInfSlot slot(char key, const char* value)
{
    // The slot starts zeroed and strncpy pads with zeros, so the bytes after the text are zero and
    // round trips can be compared bytewise.
    FlashInfSlot s{};
    s.key = key;
    std::strncpy(s.value, value, kSlotValueMax);
    return s;
}

TEST(MaintSlotTable, DecodedValuesAreAlwaysTerminated)
{
    std::vector<std::uint8_t> data(kSlotTableLength, 0);
    data[0] = 'A';
    // With 31 'x' bytes and no terminator, the value decodes as 30 characters, and the next row is
    // unaffected.
    std::memset(&data[1], 'x', 31);  // a value with no terminator
    data[32] = 'B';
    const SlotTable table = decodeSlotTable(data.data(), data.size());
    EXPECT_EQ(slotValue(table[0]), std::string(30, 'x'));
    EXPECT_EQ(table[1].key, 'B');
    EXPECT_EQ(slotValue(table[1]), "");
}

TEST(MaintSlotTable, ShortPayloadLeavesLaterSlotsEmpty)
{
    std::vector<std::uint8_t> data(40, 0);
    data[0] = 'A';
    data[1] = '1';
    data[32] = 'B';
    data[33] = '2';
    // The 40 bytes hold row 0 and the first 8 bytes of row 1; decodeSlotTable keeps that partial
    // row, while rowsReceived counts only whole rows.
    const SlotTable table = decodeSlotTable(data.data(), data.size());
    EXPECT_EQ(table[0].key, 'A');
    EXPECT_EQ(table[1].key, 'B');
    EXPECT_EQ(slotValue(table[1]), "2");
    for (std::size_t i = 2; i < kSlotCount; ++i) EXPECT_EQ(table[i].key, 0) << i;
}

TEST(MaintSlotTable, EncodeDecodeRoundTrip)
{
    SlotTable table{};
    table[0] = slot('A', "192.168.1.20");
    table[25] = slot('Z', "last");
    std::vector<std::uint8_t> bytes(kSlotTableLength);
    encodeSlotTable(table, bytes.data());
    // Slot 25 starts at byte 25 * 32 = 800; a bare table has no header offset.
    EXPECT_EQ(bytes[25 * 32], 'Z');
    const SlotTable back = decodeSlotTable(bytes.data(), bytes.size());
    EXPECT_EQ(std::memcmp(back.data(), table.data(), kSlotTableLength), 0);
}

TEST(MaintSlotTable, SetSlotUpperCasesAndBoundsTheValue)
{
    FlashInfSlot s{};
    // A lower-case key is stored upper case, and a 40-character value is cut to 30.
    ASSERT_TRUE(setSlot(s, 'a', std::string(40, 'v')));
    EXPECT_EQ(s.key, 'A');
    EXPECT_EQ(slotValue(s), std::string(30, 'v'));
    ASSERT_TRUE(setSlot(s, 'A', "short"));
    EXPECT_EQ(slotValue(s), "short");
    // Offset 6 held 'v' before; after the five-character value it must be zero.
    EXPECT_EQ(s.value[6], 0) << "old value bytes are cleared";
    // A digit or a zero key is refused, and the slot keeps its value.
    EXPECT_FALSE(setSlot(s, '1', "x"));
    EXPECT_FALSE(setSlot(s, '\0', "x"));
    EXPECT_EQ(slotValue(s), "short");
}

TEST(MaintSlotTable, FindSlotByLetter)
{
    SlotTable table{};
    table[3] = slot('O', "20G,MOD");
    table[7] = slot('O', "second");
    // Lookup ignores the letter's case and returns the lowest-index match, slot 3 rather than 7; a
    // non-letter finds nothing.
    ASSERT_NE(findSlot(table, 'o'), nullptr);
    EXPECT_EQ(slotValue(*findSlot(table, 'o')), "20G,MOD") << "the first slot with the letter";
    EXPECT_EQ(findSlot(table, 'Q'), nullptr);
    EXPECT_EQ(findSlot(table, '#'), nullptr);
}

TEST(MaintSlotTable, SortPutsLettersInPlaceAndDropsTheRest)
{
    SlotTable table{};
    table[0] = slot('U', "127.0.0.1");
    table[1] = slot('A', "10.0.0.2");
    table[2] = slot('b', "lower case key");
    table[3] = slot('?', "not a letter");
    table[4] = slot('A', "10.0.0.3");
    const SlotTable sorted = sortSlots(table);
    EXPECT_EQ(sorted[0].key, 'A');
    EXPECT_EQ(slotValue(sorted[0]), "10.0.0.3") << "the later slot of a letter wins";
    EXPECT_EQ(sorted[20].key, 'U');
    int used = 0;
    for (const auto& s : sorted) used += s.key != 0;
    EXPECT_EQ(used, 2);
}

TEST(MaintSlotTable, MergeChangesOnlyLettersTheStoreHas)
{
    SlotTable stored{};
    stored[0] = slot('A', "192.168.1.20");
    stored[1] = slot('B', "OFF");
    stored[6] = slot('G', "192.168.1.1");
    stored[13] = slot('N', "255.255.255.0");
    SlotTable request{};
    request[0] = slot('Q', "new letter");
    request[1] = slot('B', "YES");
    request[2] = slot('A', "10.1.1.1");

    // Letters on both sides take the request's value, while a letter on only one side is reported
    // and not copied, with the missing side's key set to 0.
    const std::vector<SlotMismatch> mismatches = mergeSlots(stored, request);
    EXPECT_EQ(slotValue(*findSlot(stored, 'A')), "10.1.1.1");
    EXPECT_EQ(slotValue(*findSlot(stored, 'B')), "YES");
    EXPECT_EQ(slotValue(*findSlot(stored, 'N')), "255.255.255.0");
    EXPECT_EQ(findSlot(stored, 'Q'), nullptr) << "a request cannot add a letter";
    // G and N are only stored, Q only requested.
    ASSERT_EQ(mismatches.size(), 3u);
    EXPECT_EQ(mismatches[0].storedKey, 'G');
    EXPECT_EQ(mismatches[0].requestKey, 0);
    EXPECT_EQ(mismatches[2].storedKey, 0);
    EXPECT_EQ(mismatches[2].requestKey, 'Q');
    // mergeSlots also sorts the request in place, A to index 0 and Q to 16.
    EXPECT_EQ(request[0].key, 'A') << "the request is left sorted for the echo";
    EXPECT_EQ(request[16].key, 'Q');
}

TEST(MaintSlotTable, RowsCountOnlyWholeRowsReceived)
{
    const std::vector<std::uint8_t> zeros(1046);
    // The cases fit (length - 22) / 32 capped at maxRows: 22 + 63 gives 1, 22 + 64 gives 2, 1046
    // gives 32 (17 under that cap), and anything below the header gives 0.
    const struct {
        std::size_t length, maxRows, rows;
    } cases[] = {{10, 17, 0}, {22, 17, 0}, {22 + 63, 17, 1}, {22 + 64, 17, 2}, {1046, 17, 17}, {1046, 32, 32}};
    for (const auto& c : cases) {
        EXPECT_EQ(rowsReceived(decodeDatagram(zeros.data(), c.length), c.maxRows), c.rows) << c.length;
    }
}

TEST(MaintSlotTable, RowAtReadsPayloadRows)
{
    ORVAK_PACKET p{};
    p.data[32] = 'W';
    std::memcpy(&p.data[33], "5025", 4);
    // Row n starts at data[n * 32]; row 32 would start at 1024, past the payload, and reads as an
    // empty slot.
    EXPECT_EQ(rowAt(p, 1).key, 'W');
    EXPECT_EQ(slotValue(rowAt(p, 1)), "5025");
    EXPECT_EQ(rowAt(p, 32).key, 0) << "past the payload";
}

TEST(MaintSlotTable, RowValueFilledWhenNoTerminatorInItsBytes)
{
    ORVAK_PACKET p{};
    p.data[0] = 'S';
    std::memset(&p.data[1], 'x', 30);  // 30 characters and a terminator
    p.data[32] = 'S';
    std::memset(&p.data[33], 'x', 31);  // 31 characters, no terminator
    // Row 0 ends in a terminator at its last value byte; only row 1, with all 31 value bytes
    // filled, counts as filled.
    EXPECT_FALSE(rowValueFilled(p, 0));
    EXPECT_TRUE(rowValueFilled(p, 1));
    EXPECT_EQ(slotValue(rowAt(p, 1)).size(), 30u) << "rowAt cuts the value it cannot terminate";
    EXPECT_FALSE(rowValueFilled(p, 2)) << "an empty row";
    EXPECT_FALSE(rowValueFilled(p, 32)) << "past the payload";
}

}  // namespace
}  // namespace kavri::maint
