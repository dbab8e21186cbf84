/*
 * Table-driven tests feed datagram sequences into a BlockTransfer and check the action, issue,
 * reported block, reply block and size bytes, and openTarget of each step. A TransferTarget
 * applies every step and records finished files, whose sizes are compared at the end. The other
 * tests cover the acknowledgement echo, the 0xFFFF block limit, independent per-opcode state,
 * short datagrams, a host restart pinning the owner, and a full round trip from the sender
 * packets.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "maint/block_transfer.h"
#include "maint/transfer_requests.h"
#include "maint_test_util.h"
#include "transfer_target.h"

namespace kavri::maint {
namespace {

using std::chrono::seconds;
using test::wireBytes;

const Peer kTool{0x7F000001, 40000};
const Peer kOther{0x7F000002, 40001};
// Each send time is counted in seconds from this point.
const Clock::time_point kStart{};

using Action = TransferAction;
using Issue = TransferIssue;

using Target = test::TransferTarget;

struct Send {
    Peer from;
    int atSeconds;
    std::uint16_t block;
    // This is the size written in the header; payload is what actually follows, so the two can
    // disagree on purpose.
    std::uint16_t size;
    std::size_t payload;  // data bytes that actually travel
    Opcode op = Opcode::FpgaImage;
};

struct Expect {
    Action action;
    Issue issue = Issue::None;
    // -1 means no reply is expected.
    int replyBlock = -1;  // -1: no reply
    // These are the raw bytes of the reply's size field.
    std::uint8_t replySize[2] = {0, 0};
    bool openTarget = false;
};

struct Case {
    const char* name;
    TransferProfile profile;
    std::uint32_t maxBytes;
    std::vector<std::pair<Send, Expect>> steps;
    std::vector<std::size_t> finishedLengths;  // files completed, in order
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

Datagram packetFor(const Send& s)
{
    Datagram d;
    setOpcode(d.packet, s.op);
    setBlock(d.packet, s.block);
    setSize(d.packet, s.size);
    // Data bytes repeat the low byte of the block number, so block 1 writes 0x01 bytes.
    std::memset(d.packet.data, static_cast<int>(s.block & 0xFF), s.payload);
    // The length follows the payload, not the size field.
    d.length = FRMHEADERLEN + s.payload;
    return d;
}

constexpr auto Module = TransferProfile::ModuleService;
constexpr auto Host = TransferProfile::HostPackage;
constexpr std::uint16_t End = EOD;
constexpr Expect ack(int block, bool open = false)
{
    return Expect{Action::Store, Issue::None, block, {0, 0}, open};
}
constexpr Expect moduleEndAck(int block, bool open = false)
{
    // These are the raw size bytes the module's end acknowledgement must carry.
    return Expect{Action::Finish, Issue::None, block, {0x16, 0x00}, open};
}
constexpr Expect hostEndAck(int block)
{
    return Expect{Action::Finish, Issue::None, block, {0, 0}, false};
}
constexpr Expect restartAck{Action::Restart, Issue::None, 1, {0, 0}, false};
// replyBlock stays -1, so a restart without any reply is expected.
constexpr Expect silentRestart{Action::Restart};
constexpr Expect ignored(Issue issue)
{
    return Expect{Action::Ignore, issue};
}
constexpr Expect aborted(Issue issue)
{
    return Expect{Action::Abort, issue};
}

// In "three blocks and end", 1024 + 1024 + 452 = 2500 bytes and the end block is 4; the module
// echoes 4 while the host case replies 5. With a 60 s idle limit, kOther is refused at 59 s and
// takes over at 60 s. In "size cap", maxBytes 2048 turns a third 1-byte block into OverCap, and
// the sender then starts again from block 1.
const Case kCases[] = {
    {"three blocks and end",
     Module,
     kFpgaImageMaxBytes,
     {{{kTool, 0, 1, 1024, 1024}, ack(2, true)},
      {{kTool, 0, 2, 1024, 1024}, ack(3)},
      {{kTool, 0, 3, 452, 452}, ack(4)},
      {{kTool, 0, 4, End, 0}, moduleEndAck(4)}},
     {2500}},
    {"restart first, as the GUI does",
     Module,
     kFpgaImageMaxBytes,
     {{{kTool, 0, 0, End, 0}, restartAck},
      {{kTool, 0, 1, 10, 10}, ack(2, true)},
      {{kTool, 0, 2, End, 0}, moduleEndAck(2)}},
     {10}},
    {"duplicate block resets the module",
     Module,
     kFpgaImageMaxBytes,
     {{{kTool, 0, 1, 100, 100}, ack(2, true)},
      {{kTool, 0, 2, 100, 100}, ack(3)},
      {{kTool, 0, 2, 100, 100}, aborted(Issue::OutOfSync)},
      {{kTool, 0, 1, 7, 7}, ack(2, true)},
      {{kTool, 0, 2, End, 0}, moduleEndAck(2)}},
     {7}},
    {"duplicate block is ignored by the host",
     Host,
     kFpgaImageMaxBytes,
     {{{kTool, 0, 1, 1024, 1024}, ack(2, true)},
      {{kTool, 0, 2, 1024, 1024}, ack(3)},
      {{kTool, 0, 2, 1024, 1024}, ignored(Issue::OutOfSync)},
      {{kTool, 0, 3, 452, 452}, ack(4)},
      {{kTool, 0, 4, End, 0}, hostEndAck(5)}},
     {2500}},
    {"block 2 first, then block 1",
     Module,
     kFpgaImageMaxBytes,
     {{{kTool, 0, 2, 10, 10}, aborted(Issue::OutOfSync)},
      {{kTool, 0, 1, 10, 10}, ack(2, true)},
      {{kTool, 0, 2, End, 0}, moduleEndAck(2)}},
     {10}},
    {"restart in the middle truncates",
     Module,
     kFpgaImageMaxBytes,
     {{{kTool, 0, 1, 1024, 1024}, ack(2, true)},
      {{kTool, 0, 2, 1024, 1024}, ack(3)},
      {{kTool, 0, 0, 0, 0}, restartAck},
      {{kTool, 0, 1, 300, 300}, ack(2, true)},
      {{kTool, 0, 2, End, 0}, moduleEndAck(2)}},
     {300}},
    {"host restarts silently",
     Host,
     kFpgaImageMaxBytes,
     {{{kTool, 0, 1, 1024, 1024}, ack(2, true)},
      {{kTool, 0, 0, 0, 0}, silentRestart},
      {{kTool, 0, 1, 20, 20}, ack(2, true)},
      {{kTool, 0, 2, End, 0}, hostEndAck(3)}},
     {20}},
    {"empty file ends with total 0", Module, kFpgaImageMaxBytes, {{{kTool, 0, 1, End, 0}, moduleEndAck(1, true)}}, {0}},
    {"foreign sender cannot touch a live transfer",
     Module,
     kFpgaImageMaxBytes,
     {{{kTool, 0, 1, 100, 100}, ack(2, true)},
      {{kOther, 1, 0, 0, 0}, ignored(Issue::ForeignSender)},
      {{kOther, 2, 2, 100, 100}, ignored(Issue::ForeignSender)},
      {{kOther, 59, 1, 100, 100}, ignored(Issue::ForeignSender)},
      {{kTool, 3, 2, 100, 100}, ack(3)},
      {{kTool, 3, 3, End, 0}, moduleEndAck(3)}},
     {200}},
    {"foreign sender takes over after the idle limit",
     Module,
     kFpgaImageMaxBytes,
     {{{kTool, 0, 1, 100, 100}, ack(2, true)},
      {{kOther, 59, 0, 0, 0}, ignored(Issue::ForeignSender)},
      {{kOther, 60, 0, 0, 0}, restartAck},
      {{kOther, 60, 1, 5, 5}, ack(2, true)},
      {{kTool, 61, 2, 100, 100}, ignored(Issue::ForeignSender)},
      {{kOther, 61, 2, End, 0}, moduleEndAck(2)}},
     {5}},
    {"first block of a new sender replaces an abandoned file",
     Module,
     kFpgaImageMaxBytes,
     {{{kTool, 0, 1, 100, 100}, ack(2, true)},
      {{kTool, 0, 2, 100, 100}, ack(3)},
      {{kOther, 90, 1, 40, 40}, ack(2, true)},
      {{kOther, 90, 2, End, 0}, moduleEndAck(2)}},
     {40}},
    {"the owner may go on after a pause nobody used",
     Module,
     kFpgaImageMaxBytes,
     {{{kTool, 0, 1, 100, 100}, ack(2, true)},
      {{kTool, 500, 2, 100, 100}, ack(3)},
      {{kTool, 500, 3, End, 0}, moduleEndAck(3)}},
     {200}},
    {"size beyond 1024",
     Module,
     kFpgaImageMaxBytes,
     {{{kTool, 0, 1, 100, 100}, ack(2, true)},
      {{kTool, 0, 2, 1025, 1024}, aborted(Issue::BadSize)},
      {{kTool, 0, 2, 10, 10}, aborted(Issue::OutOfSync)}},
     {}},
    {"size beyond the bytes received",
     Module,
     kFpgaImageMaxBytes,
     {{{kTool, 0, 1, 500, 400}, aborted(Issue::BadSize)},
      {{kTool, 0, 1, 400, 400}, ack(2, true)},
      {{kTool, 0, 2, End, 0}, moduleEndAck(2)}},
     {400}},
    {"host drops a bad size and waits",
     Host,
     kFpgaImageMaxBytes,
     {{{kTool, 0, 1, 0xFFFE, 1024}, ignored(Issue::BadSize)},
      {{kTool, 0, 1, 1024, 1024}, ack(2, true)},
      {{kTool, 0, 2, End, 0}, hostEndAck(3)}},
     {1024}},
    {"size cap",
     Module,
     2048,
     {{{kTool, 0, 1, 1024, 1024}, ack(2, true)},
      {{kTool, 0, 2, 1024, 1024}, ack(3)},
      {{kTool, 0, 3, 1, 1}, aborted(Issue::OverCap)},
      {{kTool, 0, 1, 1024, 1024}, ack(2, true)},
      {{kTool, 0, 2, 1024, 1024}, ack(3)},
      {{kTool, 0, 3, End, 0}, moduleEndAck(3)}},
     {2048}},
    {"short datagrams and other opcodes are not part of it",
     Module,
     kFpgaImageMaxBytes,
     {{{kTool, 0, 1, 10, 10}, ack(2, true)},
      {{kTool, 0, 0, 0, 0, Opcode::SoftwareArchive}, ignored(Issue::WrongOpcode)},
      {{kTool, 0, 0, 0, 0, Opcode::Identity}, ignored(Issue::WrongOpcode)},
      {{kTool, 0, 2, End, 0}, moduleEndAck(2)}},
     {10}},
};

class BlockTransferCases : public ::testing::TestWithParam<Case> {};

TEST_P(BlockTransferCases, FollowsTheTable)
{
    const Case& c = GetParam();
    // The configuration is opcode, profile, byte cap and a 60 s idle limit.
    BlockTransfer transfer({Opcode::FpgaImage, c.profile, c.maxBytes, seconds(60)});
    Target target;
    std::size_t n = 0;
    for (const auto& [send, expect] : c.steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        const Datagram request = packetFor(send);
        const TransferStep step = transfer.receive(request, send.from, kStart + seconds(send.atSeconds));
        EXPECT_EQ(step.action, expect.action);
        EXPECT_EQ(step.issue, expect.issue);
        // The received block number is reported even for refusals.
        EXPECT_EQ(step.block, send.block);
        // openTarget is checked only for Store and Finish.
        if (expect.action == Action::Store || expect.action == Action::Finish) {
            EXPECT_EQ(step.openTarget, expect.openTarget);
        }
        if (expect.replyBlock < 0) {
            EXPECT_FALSE(step.reply.has_value());
        } else if (step.reply) {
            // Module replies are 854 bytes, and host replies header-only.
            const std::size_t replyLength = c.profile == Module ? 854 : 22;
            ASSERT_EQ(step.reply->length, replyLength);
            EXPECT_EQ(getBlock(step.reply->packet), expect.replyBlock);
            EXPECT_EQ(step.reply->packet.size[0], expect.replySize[0]);
            EXPECT_EQ(step.reply->packet.size[1], expect.replySize[1]);
        } else {
            ADD_FAILURE() << "no reply";
        }
        // Every step, refusals included, goes through the target, and the test stops if apply
        // returns false.
        ASSERT_TRUE(target.apply(step, request));
    }
    ASSERT_EQ(target.finished.size(), c.finishedLengths.size());
    for (std::size_t i = 0; i < c.finishedLengths.size(); ++i) {
        EXPECT_EQ(target.finished[i].size(), c.finishedLengths[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BlockTransferCases, ::testing::ValuesIn(kCases), [](const auto& info) {
    // Case names become test names, so anything but letters and digits turns into '_'.
    std::string name = info.param.name;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
});

TEST(BlockTransfer, AcknowledgementEchoesTheRequestButBlockAndSize)
{
    BlockTransfer transfer({Opcode::FpgaImage, Module, kFpgaImageMaxBytes, seconds(60)});
    Datagram request = packetFor({kTool, 0, 1, 600, 600});
    const std::uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(request.packet.mac, mac, 6);
    setStateMode(request.packet, 0x1234);
    setInfo(request.packet, 0xCAFEF00D);
    // An unused byte is set to show that it too is echoed.
    request.packet.unused[1] = 0x99;

    const TransferStep step = transfer.receive(request, kTool, kStart);
    ASSERT_TRUE(step.reply);
    std::vector<std::uint8_t> expected = wireBytes(Datagram{request.packet, 854});
    // Bytes 4-5 are the big-endian block (2), and bytes 6-7 the size (0).
    expected[4] = 0x00;
    expected[5] = 0x02;
    expected[6] = 0x00;
    expected[7] = 0x00;
    EXPECT_EQ(wireBytes(*step.reply), expected);
}

TEST(BlockTransfer, BlockNumberNeverWrapsToRestart)
{
    // With no cap and zero-size blocks, only block numbering matters.
    BlockTransfer transfer({Opcode::SoftwareArchive, Module, 0xFFFFFFFF, seconds(60)});
    auto send = [&](std::uint16_t block, std::uint16_t size) {
        return transfer.receive(packetFor({kTool, 0, block, size, 0, Opcode::SoftwareArchive}), kTool, kStart);
    };
    for (std::uint32_t b = 1; b <= 65534; ++b) {
        ASSERT_EQ(send(static_cast<std::uint16_t>(b), 0).action, Action::Store) << b;
    }
    // A data block 65535 after 65534 stores aborts and resets the expectation to 1. Sent with EOD
    // instead, the same number finishes and the module echoes 65535.
    const TransferStep wrap = send(65535, 0);
    EXPECT_EQ(wrap.action, Action::Abort);
    EXPECT_EQ(wrap.issue, Issue::BlockWrap);
    EXPECT_FALSE(wrap.reply);
    EXPECT_EQ(transfer.expectedBlock(), 1);

    for (std::uint32_t b = 1; b <= 65534; ++b) ASSERT_EQ(send(static_cast<std::uint16_t>(b), 0).action, Action::Store);
    const TransferStep end = send(65535, EOD);
    EXPECT_EQ(end.action, Action::Finish) << "65534 data blocks and the end packet fit";
    ASSERT_TRUE(end.reply);
    EXPECT_EQ(getBlock(end.reply->packet), 65535);
}

TEST(BlockTransfer, OneStatePerOpcode)
{
    BlockTransfer image({Opcode::FpgaImage, Module, kFpgaImageMaxBytes, seconds(60)});
    // Two separate objects, one per opcode, let interleaved transfers from different senders
    // proceed without disturbing each other.
    BlockTransfer archive({Opcode::SoftwareArchive, Module, 1u << 26, seconds(60)});
    Target imageFile;
    Target archiveFile;
    auto feed = [&](const Send& s) {
        const Datagram d = packetFor(s);
        BlockTransfer& t = s.op == Opcode::FpgaImage ? image : archive;
        Target& file = s.op == Opcode::FpgaImage ? imageFile : archiveFile;
        const TransferStep step = t.receive(d, s.from, kStart);
        EXPECT_TRUE(file.apply(step, d));
        return step.action;
    };
    const Opcode pd = Opcode::FpgaImage;
    const Opcode su = Opcode::SoftwareArchive;
    EXPECT_EQ(feed({kTool, 0, 1, 100, 100, pd}), Action::Store);
    EXPECT_EQ(feed({kOther, 0, 1, 300, 300, su}), Action::Store);
    EXPECT_EQ(feed({kTool, 0, 2, 100, 100, pd}), Action::Store);
    EXPECT_EQ(feed({kOther, 0, 2, End, 0, su}), Action::Finish);
    EXPECT_EQ(feed({kTool, 0, 3, End, 0, pd}), Action::Finish);
    ASSERT_EQ(imageFile.finished.size(), 1u);
    ASSERT_EQ(archiveFile.finished.size(), 1u);
    EXPECT_EQ(imageFile.finished[0].size(), 200u);
    // The archive's single block 1 wrote 300 bytes of 0x01.
    EXPECT_EQ(archiveFile.finished[0], std::string(300, '\x01'));
}

TEST(BlockTransfer, ShortDatagramChangesNothing)
{
    BlockTransfer transfer({Opcode::FpgaImage, Module, kFpgaImageMaxBytes, seconds(60)});
    ASSERT_EQ(transfer.receive(packetFor({kTool, 0, 1, 10, 10}), kTool, kStart).action, Action::Store);
    // Four bytes fall short of the 22-byte header.
    const std::uint8_t opcodeOnly[] = {'M', 'X', 'P', 'D'};
    const TransferStep step = transfer.receive(decodeDatagram(opcodeOnly, 4), kTool, kStart);
    EXPECT_EQ(step.action, Action::Ignore);
    EXPECT_EQ(step.issue, Issue::ShortDatagram);
    EXPECT_EQ(transfer.expectedBlock(), 2) << "read as block 0 it would have restarted";
}

TEST(BlockTransfer, HostRestartPinsTheRequestSender)
{
    BlockTransfer transfer({Opcode::SoftwareArchive, Host, 1u << 26, seconds(60)});
    // The owner is set by the caller, and kOther is refused because kTool is not idle at kStart.
    transfer.restart(kTool, kStart);
    EXPECT_EQ(transfer.receive(packetFor({kOther, 1, 1, 10, 10, Opcode::SoftwareArchive}), kOther, kStart).issue,
              Issue::ForeignSender);
    EXPECT_EQ(transfer.receive(packetFor({kTool, 1, 1, 10, 10, Opcode::SoftwareArchive}), kTool, kStart).action,
              Action::Store);
}

TEST(BlockTransfer, SenderPacketsDriveTheReceiver)
{
    std::vector<std::uint8_t> image(2500);
    // A varying byte pattern makes reordered or lost bytes show.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 31 + 7);
    BlockTransfer transfer({Opcode::FpgaImage, Module, kFpgaImageMaxBytes, seconds(60)});
    Target file;
    auto deliver = [&](const Datagram& d) {
        // Each datagram goes through wire bytes and decodeDatagram, as a real receiver would see
        // it.
        const Datagram received = decodeDatagram(wireBytes(d).data(), d.length);
        const TransferStep step = transfer.receive(received, kTool, kStart);
        EXPECT_TRUE(file.apply(step, received));
        return step;
    };

    const Datagram init = transferInitPacket(Opcode::FpgaImage, 2500);
    // The bytes are the opcode, block 0, size FF FF, six mac bytes of FF, stateMode 0, then info
    // 2500 as C4 09 00 00 and two zero bytes.
    EXPECT_EQ(wireBytes(init), (std::vector<std::uint8_t>{'M',  'X',  'P',  'D', 0, 0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                          0xFF, 0xFF, 0xFF, 0,   0, 0xC4, 0x09, 0,    0,    0,    0}));
    EXPECT_EQ(getBlock(deliver(init).reply->packet), 1);

    const std::uint32_t blocks = transferBlockCount(image.size());
    ASSERT_EQ(blocks, 3u);
    for (std::uint32_t b = 1; b <= blocks; ++b) {
        const std::size_t offset = (b - 1) * FRMDATALEN;
        // The last block carries 2500 - 2048 = 452 bytes.
        const std::size_t n = std::min<std::size_t>(FRMDATALEN, image.size() - offset);
        const Datagram d = transferDataPacket(Opcode::FpgaImage, static_cast<std::uint16_t>(b), &image[offset], n);
        EXPECT_EQ(d.length, 22 + n);
        const TransferStep step = deliver(d);
        ASSERT_TRUE(step.reply);
        EXPECT_TRUE(isReplyFor(*step.reply, Opcode::FpgaImage));
        EXPECT_GE(getBlock(step.reply->packet), b) << "the GUI's acknowledgement test";
    }
    // After 3 data blocks the end packet is block 4.
    const TransferStep end = deliver(transferEndPacket(Opcode::FpgaImage, static_cast<std::uint16_t>(blocks + 1)));
    EXPECT_EQ(end.action, Action::Finish);
    EXPECT_EQ(end.total, 2500u);
    ASSERT_EQ(file.finished.size(), 1u);
    EXPECT_EQ(file.finished[0], std::string(image.begin(), image.end()));
}

TEST(TransferRequests, BlockCountAndLimits)
{
    EXPECT_EQ(transferBlockCount(0), 0u);
    EXPECT_EQ(transferBlockCount(1024), 1u);
    EXPECT_EQ(transferBlockCount(1025), 2u);
    EXPECT_EQ(transferBlockCount(kTransferMaxBytes), 65534u);
    const std::vector<std::uint8_t> big(2000, 0xAB);
    // 2000 bytes are clipped to 1024 data bytes, which makes a full-size packet.
    EXPECT_EQ(transferDataPacket(Opcode::FpgaImage, 1, big.data(), big.size()).length, kPacketLength);
    // 21 bytes are one short of the header.
    EXPECT_FALSE(isReplyFor(decodeDatagram(big.data(), 21), Opcode::FpgaImage));
}

}  // namespace
}  // namespace kavri::maint
