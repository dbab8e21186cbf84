/*
 * BurnReport builds burn-progress datagrams from a saved end-acknowledgement packet, so every
 * report echoes that packet's header. Start and progress notices are header-only copies, and
 * progress puts the done share of the image length into info. The end packets set block 0, size
 * EOD, stateMode 0xFFFF and info to the result code; a failure code is stored as its unsigned bit
 * pattern.
 */
#include "maint/burn_report.h"

#include <cstring>

namespace kavri::maint {
namespace {

// Both end markers are set, and isBurnEnd accepts either one.
void markBurnEnd(ORVAK_PACKET& p, std::uint32_t info)
{
    setBlock(p, 0);
    setSize(p, EOD);
    setStateMode(p, 0xFFFF);
    setInfo(p, info);
}

}  // namespace

std::uint32_t burnProgressInfo(unsigned step, std::uint32_t imageLength)
{
    // Widening to 64 bits keeps step × imageLength from overflowing. Step 50 of a 2500-byte image
    // gives 1250.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(step) * imageLength / 100u);
}

BurnReport::BurnReport(const ORVAK_PACKET& endAck, std::uint32_t imageLength)
    : m_endAck(endAck), m_imageLength(imageLength)
{}

Datagram BurnReport::startNotice() const
{
    return Datagram{m_endAck, FRMHEADERLEN};
}

Datagram BurnReport::progress(unsigned step) const
{
    Datagram d{m_endAck, FRMHEADERLEN};
    setInfo(d.packet, burnProgressInfo(step, m_imageLength));
    return d;
}

Datagram BurnReport::endPacket(std::uint32_t info, std::size_t length) const
{
    Datagram d{m_endAck, length};
    markBurnEnd(d.packet, info);
    return d;
}

Datagram BurnReport::finished() const
{
    return endPacket(0, FRMHEADERLEN);
}

Datagram BurnReport::finishedRepeat() const
{
    // This is the same end report at module reply length.
    return endPacket(0, kModuleReplyLength);
}

Datagram BurnReport::failed(std::int32_t code) const
{
    return endPacket(static_cast<std::uint32_t>(code), FRMHEADERLEN);
}

Datagram burnEndPacket(std::uint32_t info)
{
    // Without a saved acknowledgement, the end packet starts from a zeroed FpgaImage packet.
    ORVAK_PACKET zero{};
    setOpcode(zero, Opcode::FpgaImage);
    markBurnEnd(zero, info);
    return Datagram{zero, FRMHEADERLEN};
}

bool isBurnEnd(const ORVAK_PACKET& p)
{
    return getSize(p) == EOD || getStateMode(p) == 0xFFFF;
}

int burnPercent(std::uint32_t info, std::uint32_t imageLength)
{
    // This is the inverse of burnProgressInfo, clamped to 0..100; a zero length gives 0 instead of
    // dividing. Info 1250 of 2500 gives 50.
    if (imageLength == 0) return 0;
    const double percent = static_cast<double>(info) * 100.0 / static_cast<double>(imageLength);
    if (percent >= 100.0) return 100;
    return percent <= 0.0 ? 0 : static_cast<int>(percent);
}

}  // namespace kavri::maint
