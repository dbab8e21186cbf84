// The packets a module sends while it burns a received FPGA image, and how a receiver
// reads them.
//
// Sequence: the burn-start notice (the end acknowledgement, 22 bytes); 100 progress
// packets (50 load rounds, then 50 verify rounds) with `info` = floor(k x L / 100) for
// k = 0..99, L the image length; then the final packet (`block` 0, `size` and `stateMode`
// 0xFFFF, `info` 0) or, when a step failed, the error packet (the same with `info` = the
// step's result code). After a successful burn and the service restart the final packet is
// sent again as 854 bytes.
#pragma once

#include <cstdint>

#include "maint/packet.h"

namespace kavri::maint {

constexpr unsigned kBurnLoadRounds = 50;
constexpr unsigned kBurnVerifyRounds = 50;
constexpr unsigned kBurnSteps = kBurnLoadRounds + kBurnVerifyRounds;

// `info` of progress step k (0..99): floor(k x imageLength / 100).
std::uint32_t burnProgressInfo(unsigned step, std::uint32_t imageLength);

class BurnReport {
public:
    // `endAck` is the acknowledgement of the transfer's end packet.
    BurnReport(const ORVAK_PACKET& endAck, std::uint32_t imageLength);

    Datagram startNotice() const;
    // Load round r is step r, verify round r is step 50 + r.
    Datagram progress(unsigned step) const;
    Datagram finished() const;
    Datagram finishedRepeat() const;
    Datagram failed(std::int32_t code) const;

private:
    Datagram endPacket(std::uint32_t info, std::size_t length) const;

    ORVAK_PACKET m_endAck;
    std::uint32_t m_imageLength;
};

// A fresh end-of-burn packet (the host relay's success and error packets): all zero but
// "MXPD", `block` 0, `size` and `stateMode` 0xFFFF and `info` (22 bytes).
Datagram burnEndPacket(std::uint32_t info);

// A module's last burn packet: `size` or `stateMode` is 0xFFFF.
bool isBurnEnd(const ORVAK_PACKET& p);
// info x 100 / imageLength, truncated and held within 0..100; 0 for an empty image.
int burnPercent(std::uint32_t info, std::uint32_t imageLength);

}  // namespace kavri::maint
