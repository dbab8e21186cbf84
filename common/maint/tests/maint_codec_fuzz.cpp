// Feeds arbitrary bytes to the decoders and the FPGA image check, and a sequence of
// datagrams to the block-transfer receivers, checking that what they ask the caller to do
// stays within the packet and that a finished file is exactly the bytes the transfer
// accepted.
//
// Input: one control byte (profile), then records of
//   [sender and time byte][length high][length low][length bytes of datagram].
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "maint/maint.h"
#include "transfer_target.h"

namespace {

using namespace kavri::maint;

// Aborting turns any broken invariant into a crash that the fuzzer records.
void check(bool ok)
{
    if (!ok) std::abort();
}

void exerciseDecoders(const Datagram& d)
{
    std::uint8_t out[kPacketLength];
    // Encoding and decoding again must keep the length, block and info.
    const std::size_t n = encodeDatagram(d, out, sizeof out);
    check(n == d.length);
    const Datagram back = decodeDatagram(out, n);
    check(back.length == d.length && getBlock(back.packet) == getBlock(d.packet) &&
          getInfo(back.packet) == getInfo(d.packet));
    (void)opcodeOf(d.packet);
    (void)getSize(d.packet);
    (void)getStateMode(d.packet);
    (void)isBurnEnd(d.packet);
    (void)burnPercent(getInfo(d.packet), getSize(d.packet));

    SlotTable table = decodeSlotTable(d.packet.data, receivedDataLength(d));
    for (const FlashInfSlot& slot : table) check(slotValue(slot).size() <= kSlotValueMax);
    SlotTable stored = table;
    // The request table is read from data offset 7 over the rest of the frame data, which may
    // overlap the stored table's bytes.
    SlotTable request = decodeSlotTable(d.packet.data + 7, FRMDATALEN - 7);
    const auto mismatches = mergeSlots(stored, request);
    check(mismatches.size() <= kSlotCount);
    // rowsReceived never reports more rows than the limit it is given.
    check(rowsReceived(d, 17) <= 17);
    if (const FlashInfSlot* o = findSlot(table, 'O')) {
        const std::string text =
            moduleOptionText(static_cast<std::uint8_t>(o->value[0]), static_cast<std::uint8_t>(o->value[1]));
        check(text.size() <= kSlotValueMax);
    }
    const OptionTable options = decodeOptionTable(d.packet.data, receivedDataLength(d));
    // With a limit of 30 the text stays within 30 characters. The second call, without a limit, is
    // run only to see that it completes.
    const std::string text = optionText(options.data(), options.size(), getBlock(d.packet), 30);
    check(text.size() <= 30);
    (void)optionText(options.data(), options.size(), getSize(d.packet));
    // The option table reply is 150 bytes whatever the table holds, and the identity reply has a
    // fixed length.
    check(optionTableReply(d.packet, options).length == 150);
    check(identityReply(&table, d.packet.mac).length == kModuleReplyLength);
}

// The whole input as an image, checked for a board whose revision and FPGA version come
// from its first bytes: a pass needs a trailer that holds.
void exerciseImageCheck(const std::uint8_t* data, std::size_t size)
{
    // The first byte picks a letter from '@' to '['. Bytes 1 to 4 give the FPGA version, high byte
    // first; inputs of 4 bytes or fewer use the golden version.
    const char revision = size > 0 ? static_cast<char>('@' + data[0] % 28) : 'B';
    const std::uint32_t version =
        size > 4 ? (static_cast<std::uint32_t>(data[1]) << 24 | data[2] << 16 | data[3] << 8 | data[4])
                 : kGoldenImageVersion;
    const ImageCheck result = checkFpgaImage(data, size, revision, version);
    check(result.ok() == (result.failed == ImageCheckStep::None));
    // A pass has code 0 and no text; a failure has a negative code and non-empty text, all of it
    // printable ASCII.
    check(result.ok() ? result.code == 0 && result.text.empty() : result.code < 0 && !result.text.empty());
    for (char c : result.text) check(c >= 0x20 && c < 0x7F);
    if (result.ok()) {
        // A pass requires the trailer to be present, the stored CRC to match the bytes before it,
        // the expected project, and a revision that fits the version.
        check(size >= kSignHeaderLength && hasSignHeader(data, size));
        check(crc32(data, size - 4) == signCrc32(result.header));
        check(signProject(result.header) == kSignProject);
        check(boardRevisionMatches(revision, version));
    }
}

// Pairs a receiver with a target that applies each step. After every datagram, feed checks the
// byte limits, that the expected block is non-zero, and the reply's length and opcode.
struct Receiver {
    explicit Receiver(const TransferConfig& config) : transfer(config) {}

    void feed(const Datagram& d, const Peer& from, Clock::time_point now)
    {
        const TransferStep step = transfer.receive(d, from, now);
        check(transfer.bytesReceived() <= transfer.config().maxBytes);
        check(transfer.expectedBlock() != 0);
        if (step.reply) {
            check(step.reply->length == FRMHEADERLEN || step.reply->length == kModuleReplyLength);
            check(opcodeOf(step.reply->packet) == transfer.config().opcode);
        }
        check(file.apply(step, d));
        check(file.bytes.size() <= transfer.config().maxBytes);
        // finished is emptied so the next datagram starts with no finished file left in the
        // target.
        file.finished.clear();
    }

    BlockTransfer transfer;
    kavri::maint::test::TransferTarget file;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    exerciseDecoders(decodeDatagram(data, size));
    exerciseImageCheck(data, size);
    if (size == 0) return 0;

    // The low bit of the first byte picks the profile for both receivers.
    const TransferProfile profile = (data[0] & 1) ? TransferProfile::HostPackage : TransferProfile::ModuleService;
    // The small maximum sizes let the fuzzer reach the size limits.
    Receiver image({Opcode::FpgaImage, profile, 5000, std::chrono::seconds(60)});
    Receiver archive({Opcode::SoftwareArchive, profile, 70000, std::chrono::seconds(60)});
    // The four peers share an address but not a port, share a port but not an address, or share
    // neither.
    const Peer peers[4] = {{1, 1}, {1, 2}, {2, 1}, {3, 3}};
    Clock::time_point now{};

    std::size_t at = 1;
    while (at + 3 <= size) {
        const std::uint8_t control = data[at];
        const std::size_t length =
            ((static_cast<std::size_t>(data[at + 1]) << 8) | data[at + 2]) % (kPacketLength + 60);
        at += 3;
        const std::size_t available = size - at < length ? size - at : length;
        const Datagram d = decodeDatagram(data + at, available);
        at += available;
        // Bits 2 to 7 advance the clock by 0 to 63 seconds, enough to pass the 60-second timeout
        // in one step.
        now += std::chrono::seconds((control >> 2) & 0x3F);
        const Peer& from = peers[control & 3];
        // Each datagram goes to both receivers, so packets carrying the other receiver's opcode
        // reach each one as well.
        image.feed(d, from, now);
        archive.feed(d, from, now);
        // The packet's own info is used as the image length, so the burn report is built from
        // arbitrary values.
        BurnReport report(d.packet, getInfo(d.packet));
        for (unsigned step : {0u, 49u, 99u}) check(report.progress(step).length == FRMHEADERLEN);
        check(isBurnEnd(report.failed(-1).packet));
    }
    return 0;
}
