// The receiving end of a block transfer ("MXPD" FPGA images, "MXSU" software archives).
//
// The sender restarts with block 0, then sends data blocks 1, 2, ... of at most 1024
// bytes and ends with the expected block number and `size` 0xFFFF. Each accepted packet
// is acknowledged with the request's own header carrying the next block expected.
//
// This class only decides; the caller owns the target file and the socket. It keeps one
// transfer for one opcode (an owner keeps one object per opcode, so an image and an
// archive never share a state). Time is passed in, so the caller's clock drives the idle
// limit and tests need no sleep.
//
// Beyond the plain protocol the receiver:
//  - pins a transfer to the sender that opened it (block 0 or the first data block);
//    another sender is ignored until the owner has been idle for `idleLimit`, after which
//    the next packet is taken as by a fresh transfer from whoever sends it;
//  - ignores datagrams shorter than the 22-byte header;
//  - refuses a data block whose `size` exceeds 1024 or the payload bytes received;
//  - refuses a transfer that would pass `maxBytes`, or whose block number would wrap to 0.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "maint/packet.h"

namespace kavri::maint {

using Clock = std::chrono::steady_clock;

// The sender as the caller's socket layer names it (IPv4 address and port); compared for
// equality only.
struct Peer {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    friend bool operator==(const Peer& a, const Peer& b) { return a.address == b.address && a.port == b.port; }
    friend bool operator!=(const Peer& a, const Peer& b) { return !(a == b); }
};

// The two receivers differ in what they answer and in how they treat a stray block.
enum class TransferProfile {
    // The module's service: block 0 is acknowledged with block 1; an out-of-order or bad
    // block ends the transfer (the sender restarts); the end acknowledgement keeps the
    // block number and carries the `size` bytes 0x16 0x00; acknowledgements are 854 bytes.
    ModuleService,
    // The host's package receiver: block 0 restarts silently; an out-of-order or bad block
    // is ignored; the end acknowledgement carries the next block and `size` 0;
    // acknowledgements are 22 bytes.
    HostPackage,
};

// `size` bytes of the module's end acknowledgement: 22 written low byte first into the
// big-endian field. Peers look for exactly these bytes, so they stay as they are.
constexpr std::uint8_t kEndAckSizeBytes[2] = {0x16, 0x00};
// Largest FPGA image a module takes.
constexpr std::uint32_t kFpgaImageMaxBytes = 3145728;

struct TransferConfig {
    Opcode opcode = Opcode::FpgaImage;
    TransferProfile profile = TransferProfile::ModuleService;
    std::uint32_t maxBytes = kFpgaImageMaxBytes;
    Clock::duration idleLimit = std::chrono::seconds(60);
};

enum class TransferAction {
    Ignore,   // not for this transfer: nothing changes
    Restart,  // close and discard the target; the next data block starts it anew
    Abort,    // close and discard the target; the transfer ended unfinished
    Store,    // write `size` payload bytes to the target (opened first when `openTarget`)
    Finish,   // close the target: `total` bytes make the file (opened first when `openTarget`)
};

enum class TransferIssue {
    None,
    ShortDatagram,  // less than the 22-byte header
    WrongOpcode,    // belongs to another transfer
    ForeignSender,  // another sender holds the transfer
    OutOfSync,      // not the expected block
    BadSize,        // `size` beyond 1024 or beyond the bytes received
    OverCap,        // the transfer would pass `maxBytes`
    BlockWrap,      // the block number would wrap to 0
};

struct TransferStep {
    TransferAction action = TransferAction::Ignore;
    TransferIssue issue = TransferIssue::None;
    // Store/Finish: create or truncate the target before acting (close a handle still held
    // from an abandoned transfer first).
    bool openTarget = false;
    std::uint16_t block = 0;        // block number of the packet
    std::uint16_t expected = 0;     // block expected before the packet
    std::uint16_t size = 0;         // Store: payload bytes to write
    std::uint32_t total = 0;        // Finish: bytes of the whole transfer
    std::optional<Datagram> reply;  // what to send back to the sender, if anything
};

class BlockTransfer {
public:
    explicit BlockTransfer(const TransferConfig& config);

    // One received datagram from `from` at `now`.
    TransferStep receive(const Datagram& d, const Peer& from, Clock::time_point now);
    // Opens a transfer for `owner` as block 0 would, without a packet (the host acknowledges
    // the "MXSU" request itself before the blocks arrive).
    void restart(const Peer& owner, Clock::time_point now);

    std::uint16_t expectedBlock() const { return m_expected; }
    std::uint32_t bytesReceived() const { return m_total; }
    const std::optional<Peer>& owner() const { return m_owner; }
    const TransferConfig& config() const { return m_config; }

private:
    bool ownerIdle(Clock::time_point now) const;
    void reset();
    void markActive(const Peer& from, Clock::time_point now);
    TransferStep refuse(TransferStep step, TransferIssue issue);
    Datagram acknowledgement(const Datagram& request, std::uint16_t block, bool endMark) const;

    TransferConfig m_config;
    std::uint16_t m_expected = 1;
    std::uint32_t m_total = 0;
    bool m_targetOpen = false;
    std::optional<Peer> m_owner;
    Clock::time_point m_lastActive{};
};

}  // namespace kavri::maint
