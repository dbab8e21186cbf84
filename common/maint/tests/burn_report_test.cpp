/*
 * Checks the burn report built from a transfer's end acknowledgement. The start notice and
 * progress packets are the acknowledgement's first 22 bytes, with only the info field at bytes 16
 * to 19 changed. The finished packet clears bytes 4 and 5 and sets bytes 6, 7, 14 and 15 to 0xFF,
 * and its 854-byte repeat keeps the end packet's data. Further tests cover the host relay end
 * packet and the receiver side, which reads the end marks and turns info and length into a
 * percentage.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "maint/block_transfer.h"
#include "maint/burn_report.h"
#include "maint_test_util.h"

namespace kavri::maint {
namespace {

using test::wireBytes;

// The module's end acknowledgement of a transfer whose end packet carried block 4.
Datagram endAcknowledgement()
{
    // Three blocks of 10 data bytes are accepted first, so the end packet for block 4 arrives as
    // the expected next block and receive returns an acknowledgement, which is dereferenced
    // directly.
    BlockTransfer transfer(
        {Opcode::FpgaImage, TransferProfile::ModuleService, kFpgaImageMaxBytes, std::chrono::seconds(60)});
    const Peer tool{0x7F000001, 5000};
    const Clock::time_point now{};
    for (std::uint16_t b = 1; b <= 3; ++b) {
        Datagram d;
        setOpcode(d.packet, Opcode::FpgaImage);
        setBlock(d.packet, b);
        setSize(d.packet, 10);
        d.length = 32;
        transfer.receive(d, tool, now);
    }
    Datagram end;
    setOpcode(end.packet, Opcode::FpgaImage);
    setBlock(end.packet, 4);
    setSize(end.packet, EOD);
    // The 0xFF mac and the 0x42 unused byte mean that any part of them carried into the reply is
    // covered by the byte comparisons in the tests below.
    std::memset(end.packet.mac, 0xFF, 6);
    end.packet.unused[0] = 0x42;
    end.packet.data[0] = 0x5A;  // stays in the 854-byte repeat of the final packet
    end.length = 23;
    return *transfer.receive(end, tool, now).reply;
}

TEST(BurnReport, ProgressInfoForA1000ByteImage)
{
    std::vector<std::uint32_t> expected;
    // For a 1000-byte image, step k reports k * 1000 / 100 = 10k bytes, so the vector runs 0, 10,
    // …, 990.
    for (std::uint32_t k = 0; k < 100; ++k) expected.push_back(10 * k);
    const BurnReport report(endAcknowledgement().packet, 1000);
    std::vector<std::uint32_t> infos;
    // Comparing against 100 expected values also pins kBurnSteps at 100.
    for (unsigned k = 0; k < kBurnSteps; ++k) infos.push_back(getInfo(report.progress(k).packet));
    EXPECT_EQ(infos, expected);
    EXPECT_EQ(infos[49], 490u);
    EXPECT_EQ(infos[50], 500u);
}

TEST(BurnReport, ProgressInfoRoundsDownWithoutOverflow)
{
    // 1 * 150 / 100 = 1.5, which is floored to 1.
    EXPECT_EQ(burnProgressInfo(1, 150), 1u);
    // 99 * 0xFFFFFFFF does not fit in 32 bits, so the expected value is worked out in 64 bits and
    // only the quotient is narrowed.
    EXPECT_EQ(burnProgressInfo(99, 0xFFFFFFFFu), static_cast<std::uint32_t>(99ull * 0xFFFFFFFFull / 100));
    // 1038090 is 33 percent of kFpgaImageMaxBytes rounded down, so this case also fixes that
    // constant.
    EXPECT_EQ(burnProgressInfo(33, kFpgaImageMaxBytes), 1038090u);
}

TEST(BurnReport, NoticeAndProgressAreTheEndAcknowledgementHeader)
{
    const Datagram ack = endAcknowledgement();
    const BurnReport report(ack.packet, 1000);
    // The first 22 bytes of the acknowledgement are its header; bytes 6 and 7 hold 0x0016, low
    // byte first.
    const std::vector<std::uint8_t> header = wireBytes(Datagram{ack.packet, 22});
    EXPECT_EQ(header[6], 0x16);
    EXPECT_EQ(header[7], 0x00);
    EXPECT_EQ(wireBytes(report.startNotice()), header);

    std::vector<std::uint8_t> expected = header;
    // For progress step 37 the info is 37 * 1000 / 100 = 370.
    expected[16] = 0x72;  // 370 = 0x0172, little-endian
    expected[17] = 0x01;
    EXPECT_EQ(wireBytes(report.progress(37)), expected);
    // Even the last progress step carries neither end mark.
    EXPECT_FALSE(isBurnEnd(report.progress(99).packet));
}

TEST(BurnReport, FinalAndErrorPackets)
{
    const Datagram ack = endAcknowledgement();
    const BurnReport report(ack.packet, 1000);

    std::vector<std::uint8_t> expected = wireBytes(Datagram{ack.packet, 22});
    // Compared with the acknowledgement header, the finished packet has bytes 4 and 5 cleared and
    // four bytes set to 0xFF, which is what makes isBurnEnd true.
    for (int i : {4, 5}) expected[i] = 0x00;
    for (int i : {6, 7, 14, 15}) expected[i] = 0xFF;
    EXPECT_EQ(wireBytes(report.finished()), expected);
    EXPECT_TRUE(isBurnEnd(report.finished().packet));

    const Datagram repeat = report.finishedRepeat();
    // The repeat starts with the same 22 bytes as finished and keeps the end packet's data byte
    // 0x5A.
    ASSERT_EQ(repeat.length, 854u);
    const std::vector<std::uint8_t> repeatBytes = wireBytes(repeat);
    EXPECT_EQ(std::vector<std::uint8_t>(repeatBytes.begin(), repeatBytes.begin() + 22), expected);
    EXPECT_EQ(repeat.packet.data[0], 0x5A);

    std::vector<std::uint8_t> failed = expected;
    failed[16] = 0xFB;  // -5 as a little-endian 32-bit value
    failed[17] = failed[18] = failed[19] = 0xFF;
    // The failure code takes the place of the progress count in the info field.
    EXPECT_EQ(wireBytes(report.failed(-5)), failed);
}

TEST(BurnReport, HostRelayEndPacket)
{
    // A 22-byte packet: the 'MXPD' bytes, the same 0xFF marks at 6, 7, 14 and 15, and the info
    // 0x8000010A low byte first at 16 to 19.
    const std::vector<std::uint8_t> expected = {'M', 'X', 'P', 'D',  0,    0,    0xFF, 0xFF, 0,    0, 0,
                                                0,   0,   0,   0xFF, 0xFF, 0x0A, 0x01, 0x00, 0x80, 0, 0};
    EXPECT_EQ(wireBytes(burnEndPacket(0x8000010A)), expected);
    // An info of zero passes through unchanged rather than being replaced by a default.
    EXPECT_EQ(getInfo(burnEndPacket(0).packet), 0u);
}

TEST(BurnReport, ReceiverReadsEndAndPercent)
{
    ORVAK_PACKET p{};
    EXPECT_FALSE(isBurnEnd(p));
    // A state mode of 0xFFFF alone is enough to end the burn, and so is a size of EOD alone.
    setStateMode(p, 0xFFFF);
    EXPECT_TRUE(isBurnEnd(p)) << "either mark ends the burn";
    setStateMode(p, 0);
    setSize(p, EOD);
    EXPECT_TRUE(isBurnEnd(p));

    const struct {
        std::uint32_t info, length;
        int percent;
    } cases[] = {{800, 1000, 80}, {990, 1000, 99}, {5000, 1000, 100},
                 {10, 0, 0},      {0, 3145728, 0}, {burnProgressInfo(99, 3145728), 3145728, 98}};
    for (const auto& c : cases) EXPECT_EQ(burnPercent(c.info, c.length), c.percent) << c.info << "/" << c.length;
}

}  // namespace
}  // namespace kavri::maint
