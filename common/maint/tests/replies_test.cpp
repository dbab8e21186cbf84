/*
 * Checks, byte for byte, the replies the codec builds: the option-table reply, the identity reply
 * with and without a slot table, and the echo of a slot-table request. Each expected buffer starts
 * zeroed and only the bytes that matter are written into it, so any stray byte in a reply fails
 * the comparison.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "maint/replies.h"
#include "maint_test_util.h"

namespace kavri::maint {
namespace {

using test::putBytes;
using test::putText;
using test::wireBytes;

// A request header with every field set, so an echo that loses a byte shows.
Datagram requestWithHeader(const char* opcode)
{
    // 22 bytes, the opcode and the 18 header bytes after it, with no payload.
    std::vector<std::uint8_t> bytes(22);
    putText(bytes, 0, opcode);
    putBytes(
        bytes, 4,
        {0x02, 0x03, 0x00, 0x00, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0x5A, 0xA5, 0x10, 0x20, 0x30, 0x40, 0x77, 0x88});
    return decodeDatagram(bytes.data(), bytes.size());
}

TEST(MaintReplies, OptionTableReplyIs150ExactBytes)
{
    const Datagram request = requestWithHeader("MXCT");
    // 150 bytes is the 22-byte header plus 16 entries of 8 bytes each.
    const Datagram reply = optionTableReply(request.packet, moduleOptionTable());

    std::vector<std::uint8_t> expected(150, 0);
    putText(expected, 0, "MXCT");
    // The request header comes back unchanged except the size at offsets 6 and 7, now 0x0080, the
    // 128 bytes of the table.
    putBytes(
        expected, 4,
        {0x02, 0x03, 0x00, 0x80, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0x5A, 0xA5, 0x10, 0x20, 0x30, 0x40, 0x77, 0x88});
    // Each entry sits at 22 + index * 8: four single bytes, then a four-byte symbol.
    putBytes(expected, 22 + 0 * 8, {0, 4, 1, 8, 0, 0, 0, 0});
    putBytes(expected, 22 + 1 * 8, {4, 1, 1, 1, 'M', 'O', 'D', 0});
    putBytes(expected, 22 + 2 * 8, {5, 1, 1, 0, 'P', 'L', 'S', 0});
    putBytes(expected, 22 + 3 * 8, {6, 1, 1, 0, 'F', 'S', 0, 0});
    putBytes(expected, 22 + 4 * 8, {7, 1, 1, 0, 'L', 'P', 0, 0});
    putBytes(expected, 22 + 5 * 8, {8, 1, 0, 0, 'U', 'F', 'S', 0});
    putBytes(expected, 22 + 6 * 8, {9, 1, 1, 0, 'P', 'A', 'T', 0});
    // Entries 7 to 12 carry only their start bits, 10 to 15, and entries 13 to 15 stay all zero.
    for (std::uint8_t e = 7; e <= 12; ++e) expected[22 + e * 8] = static_cast<std::uint8_t>(e + 3);

    EXPECT_EQ(wireBytes(reply), expected);
}

TEST(MaintReplies, IdentityReplyIs854ExactBytes)
{
    struct Row {
        char key;
        const char* value;
    };
    const Row rows[] = {{'A', "192.168.1.20"},  {'B', "OFF"},           {'G', "192.168.1.1"},
                        {'N', "255.255.255.0"}, {'O', "20G,MOD,PAT"},   {'S', "INST581642"},
                        {'U', "127.0.7.1"},     {'X', "255.255.255.0"}, {'Z', "012345678901234567890123456789"}};
    SlotTable table{};
    // Each row goes into its letter's own slot, index key - 'A', which is also where the reply
    // places it.
    for (const Row& r : rows) ASSERT_TRUE(setSlot(table[static_cast<std::size_t>(r.key - 'A')], r.key, r.value));
    const std::uint8_t mac[6] = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};

    const Datagram reply = identityReply(&table, mac);

    // 854 bytes is the header plus 26 slots of 32 bytes, one per letter.
    std::vector<std::uint8_t> expected(854, 0);
    putText(expected, 0, "MXID");
    putBytes(expected, 4, {0x01, 0x00, 0x03, 0x20});
    // The MAC takes header offsets 8 to 13.
    putBytes(expected, 8, {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30});
    for (const Row& r : rows) {
        // A key's slot starts at 22 + (key - 'A') * 32, e.g. 'N' at 22 + 13 * 32 = 438, with the
        // key byte first; Z's 30-character value fills the slot up to its last byte.
        const std::size_t at = 22 + static_cast<std::size_t>(r.key - 'A') * 32;
        expected[at] = static_cast<std::uint8_t>(r.key);
        putText(expected, at + 1, r.value);
    }
    EXPECT_EQ(wireBytes(reply), expected);
    // The header mark reads as block 256 and size 800, not the 832 bytes that follow.
    EXPECT_EQ(getBlock(reply.packet), 256);
    EXPECT_EQ(getSize(reply.packet), 800);
}

TEST(MaintReplies, IdentityReplyWithoutTableCarriesTheDefaultLine)
{
    const std::uint8_t mac[6] = {};
    // Without a table, the payload is one fixed text line in place of slots, the header keeps the
    // same block and size bytes, and everything after the line is zero.
    const Datagram reply = identityReply(nullptr, mac);
    const std::vector<std::uint8_t> bytes = wireBytes(reply);
    ASSERT_EQ(bytes.size(), 854u);
    const std::string line = "Orvak Electronics,ZRX6935D,INST581642,0.00.01\n";
    EXPECT_EQ(std::string(bytes.begin() + 22, bytes.begin() + 22 + static_cast<long>(line.size())), line);
    for (std::size_t i = 22 + line.size(); i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 4, bytes.begin() + 8),
              (std::vector<std::uint8_t>{0x01, 0x00, 0x03, 0x20}));
}

TEST(MaintReplies, SlotTableEchoKeepsTheHeaderAndSortsTheSlots)
{
    Datagram request = requestWithHeader("MXIP");
    // Two 32-byte rows are received, N in row 0 and A in row 1, out of letter order.
    request.length = 22 + 64;
    request.packet.data[0] = 'N';
    std::memcpy(&request.packet.data[1], "255.0.0.0", 9);
    request.packet.data[32] = 'A';
    std::memcpy(&request.packet.data[33], "10.0.0.5", 8);

    SlotTable slots = decodeSlotTable(request.packet.data, receivedDataLength(request));
    // Sorting moves each slot to its letter's index, so A lands in row 0 and N in row 13 of the
    // echo.
    const Datagram echo = slotTableEcho(request.packet, sortSlots(slots));

    const std::vector<std::uint8_t> bytes = wireBytes(echo);
    ASSERT_EQ(bytes.size(), 854u);
    const std::vector<std::uint8_t> header = wireBytes(Datagram{request.packet, 22});
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 22), header);
    EXPECT_EQ(bytes[22], 'A');
    EXPECT_EQ(bytes[22 + 13 * 32], 'N');
    const auto value = bytes.begin() + 22 + 13 * 32 + 1;
    // The ten bytes include the terminator, so the value must end right after the nine characters.
    EXPECT_EQ(std::string(value, value + 10), std::string("255.0.0.0", 10));
}

}  // namespace
}  // namespace kavri::maint
