/*
 * Builds sender-side transfer packets from a common header with the opcode, block, size and
 * broadcast mac, 22 bytes long. Init, data and end packets differ only in block, size, info and
 * payload.
 */
#include "maint/transfer_requests.h"

#include <cstring>

namespace kavri::maint {
namespace {

Datagram requestHeader(Opcode op, std::uint16_t block, std::uint16_t size)
{
    Datagram d;
    setOpcode(d.packet, op);
    setBlock(d.packet, block);
    setSize(d.packet, size);
    std::memset(d.packet.mac, 0xFF, sizeof d.packet.mac);
    d.length = FRMHEADERLEN;
    return d;
}

}  // namespace

Datagram transferInitPacket(Opcode op, std::uint32_t imageSize)
{
    // Block 0 with size EOD restarts the receiver, and info carries the image size.
    Datagram d = requestHeader(op, 0, EOD);
    setInfo(d.packet, imageSize);
    return d;
}

Datagram transferDataPacket(Opcode op, std::uint16_t block, const std::uint8_t* bytes, std::size_t n)
{
    // Null bytes give an empty block, and n is clipped to one 1024-byte block.
    if (bytes == nullptr) n = 0;
    if (n > FRMDATALEN) n = FRMDATALEN;
    Datagram d = requestHeader(op, block, static_cast<std::uint16_t>(n));
    if (n != 0) std::memcpy(d.packet.data, bytes, n);
    d.length = FRMHEADERLEN + n;
    return d;
}

Datagram transferEndPacket(Opcode op, std::uint16_t block)
{
    return requestHeader(op, block, EOD);
}

std::uint32_t transferBlockCount(std::uint64_t imageSize)
{
    // The division rounds up, so 2500 bytes give 3 blocks and 0 bytes give 0.
    return static_cast<std::uint32_t>((imageSize + FRMDATALEN - 1) / FRMDATALEN);
}

bool isReplyFor(const Datagram& d, Opcode op)
{
    return hasHeader(d) && opcodeOf(d.packet) == op;
}

}  // namespace kavri::maint
