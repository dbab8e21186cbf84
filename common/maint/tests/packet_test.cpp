/*
 * Checks the maintenance packet codec: where header fields land on the wire and in which byte
 * order, exact matching of the four-character opcode, and how decodeDatagram handles short and
 * oversized input. A full packet is a 22-byte header plus a 1024-byte payload, 1046 bytes in all.
 * A datagram's length records how many bytes were received or are to be sent, and the received
 * data length counts only the bytes past the header.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "maint/packet.h"
#include "maint_test_util.h"

namespace kavri::maint {
namespace {

using test::wireBytes;

TEST(MaintPacket, MixedByteOrderLandsOnTheWireOffsets)
{
    Datagram d;
    d.length = kPacketLength;
    setOpcode(d.packet, Opcode::FpgaImage);
    setBlock(d.packet, 0x1234);
    setSize(d.packet, 0xABCD);
    setStateMode(d.packet, 0x0102);
    setInfo(d.packet, 0x11223344);
    const std::vector<std::uint8_t> bytes = wireBytes(d);
    ASSERT_EQ(bytes.size(), 1046u);
    // Block and size go out big-endian at offsets 4 to 7, the state-mode word at 14 to 15 and info
    // at 16 to 19 little-endian, while offsets 8 to 13 and 20 to 21 stay zero.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 22),
              (std::vector<std::uint8_t>{'M', 'X', 'P', 'D',  0x12, 0x34, 0xAB, 0xCD, 0,    0, 0,
                                         0,   0,   0,   0x02, 0x01, 0x44, 0x33, 0x22, 0x11, 0, 0}));
    EXPECT_EQ(getBlock(d.packet), 0x1234);
    EXPECT_EQ(getSize(d.packet), 0xABCD);
    EXPECT_EQ(getStateMode(d.packet), 0x0102);
    EXPECT_EQ(getInfo(d.packet), 0x11223344u);
}

TEST(MaintPacket, OpcodesCompareExactly)
{
    struct Case {
        // Five chars so each four-letter literal fits with its terminator; only the first four
        // bytes are copied.
        const char bytes[5];
        Opcode op;
    };
    // Matching is case-sensitive and by position, so lower case, one wrong letter or swapped
    // letters all give Unknown.
    const Case cases[] = {
        {"MXID", Opcode::Identity},  {"MXIP", Opcode::Network},         {"MXOT", Opcode::Options},
        {"MXPD", Opcode::FpgaImage}, {"MXSU", Opcode::SoftwareArchive}, {"MXCT", Opcode::OptionTable},
        {"mxid", Opcode::Unknown},   {"MXIx", Opcode::Unknown},         {"MXI", Opcode::Unknown},
        {"XMID", Opcode::Unknown},
    };
    for (const Case& c : cases) {
        ORVAK_PACKET p{};
        // For "MXI" the fourth copied byte is the literal's terminator, so the opcode compared is
        // MXI followed by a zero byte.
        std::memcpy(p.opcode, c.bytes, 4);
        EXPECT_EQ(opcodeOf(p), c.op) << c.bytes;
        if (c.op != Opcode::Unknown) {
            EXPECT_EQ(opcodeText(c.op), std::string_view(c.bytes, 4));
        }
    }
    EXPECT_TRUE(opcodeText(Opcode::Unknown).empty());
}

TEST(MaintPacket, ShortDatagramReadsAsZeroedBuffer)
{
    const std::uint8_t request[] = {'M', 'X', 'I', 'D'};
    const Datagram d = decodeDatagram(request, sizeof request);
    // The length stays 4, below the 22-byte header, so hasHeader is false, yet the opcode still
    // reads and the fields not received read as zero.
    EXPECT_EQ(d.length, 4u);
    EXPECT_FALSE(hasHeader(d));
    EXPECT_EQ(opcodeOf(d.packet), Opcode::Identity);
    EXPECT_EQ(getBlock(d.packet), 0);
    EXPECT_EQ(receivedDataLength(d), 0u);
}

TEST(MaintPacket, OversizedInputIsCutAndRoundTrips)
{
    std::vector<std::uint8_t> input(2000);
    // The byte values vary with position, so a shifted or misplaced byte in the round trip shows
    // up.
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const Datagram d = decodeDatagram(input.data(), input.size());
    EXPECT_EQ(d.length, kPacketLength);
    EXPECT_EQ(receivedDataLength(d), FRMDATALEN);
    // Only the first 1046 bytes are kept, and they encode back unchanged.
    EXPECT_EQ(wireBytes(d), std::vector<std::uint8_t>(input.begin(), input.begin() + 1046));

    std::uint8_t small[21];
    // A 21-byte buffer is one byte short of the header, and a length of 1047 exceeds the packet;
    // encodeDatagram returns 0 in both cases.
    EXPECT_EQ(encodeDatagram(d, small, sizeof small), 0u);
    Datagram bad = d;
    bad.length = 1047;
    std::vector<std::uint8_t> big(2000);
    EXPECT_EQ(encodeDatagram(bad, big.data(), big.size()), 0u);
}

TEST(MaintPacket, ReceivedDataLengthCountsOnlyPayload)
{
    const std::vector<std::uint8_t> zeros(1046);
    // The data length is the received length minus the 22-byte header, and 0 below that: 30 gives
    // 8, 21 gives 0 and 1046 gives 1024.
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {21, 0}, {22, 0}, {30, 8}, {1046, 1024}};
    for (const auto& [length, data] : cases) {
        EXPECT_EQ(receivedDataLength(decodeDatagram(zeros.data(), length)), data) << length;
    }
}

TEST(MaintPacket, PayloadSetsSizeAndClearsTheRest)
{
    ORVAK_PACKET p{};
    std::memset(p.data, 0xEE, sizeof p.data);
    const std::uint8_t bytes[3] = {1, 2, 3};
    // Returns the packet length this payload makes, 22 + 3 = 25, and fills the rest of the data
    // area with zeros over the 0xEE bytes.
    EXPECT_EQ(setPayload(p, bytes, 3), 25u);
    EXPECT_EQ(getSize(p), 3);
    EXPECT_EQ(p.data[2], 3);
    EXPECT_EQ(p.data[3], 0);
    EXPECT_EQ(p.data[1023], 0);

    const std::vector<std::uint8_t> tooMany(1025, 0x55);
    // 1025 bytes exceed the 1024-byte data area, so setPayload returns 0.
    EXPECT_EQ(setPayload(p, tooMany.data(), tooMany.size()), 0u);
    EXPECT_EQ(getSize(p), 3) << "a refused payload changes nothing";
}

}  // namespace
}  // namespace kavri::maint
