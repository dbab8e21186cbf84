/*
 * Defines the wire format of ORVAK_PACKET. The opcode is four letters, block and size are
 * big-endian, and stateMode and info are little-endian. A Datagram pairs a packet with the byte
 * count that travels. Decoding truncates to the packet size and records how much arrived, so
 * hasHeader and receivedDataLength can judge short input, while encoding refuses lengths that
 * would not fit.
 */
#include "maint/packet.h"

#include <cstring>

namespace kavri::maint {
namespace {

struct OpcodeName {
    Opcode op;
    char text[5];
};
constexpr OpcodeName kOpcodes[] = {
    {Opcode::Identity, "MXID"},  {Opcode::Network, "MXIP"},         {Opcode::Options, "MXOT"},
    {Opcode::FpgaImage, "MXPD"}, {Opcode::SoftwareArchive, "MXSU"}, {Opcode::OptionTable, "MXCT"},
};

std::uint16_t loadBigEndian16(const std::uint8_t* b)
{
    return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}
void storeBigEndian16(std::uint8_t* b, std::uint16_t v)
{
    b[0] = static_cast<std::uint8_t>(v >> 8);
    b[1] = static_cast<std::uint8_t>(v);
}
std::uint16_t loadLittleEndian16(const std::uint8_t* b)
{
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
void storeLittleEndian16(std::uint8_t* b, std::uint16_t v)
{
    b[0] = static_cast<std::uint8_t>(v);
    b[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

std::string_view opcodeText(Opcode op)
{
    for (const auto& entry : kOpcodes) {
        // Only the four letters are returned, not the terminator.
        if (entry.op == op) return std::string_view(entry.text, 4);
    }
    // An unknown opcode gives an empty view, so setOpcode then leaves the packet's opcode bytes
    // untouched.
    return {};
}

Opcode opcodeOf(const ORVAK_PACKET& p)
{
    for (const auto& entry : kOpcodes) {
        if (std::memcmp(p.opcode, entry.text, sizeof p.opcode) == 0) return entry.op;
    }
    return Opcode::Unknown;
}

void setOpcode(ORVAK_PACKET& p, Opcode op)
{
    const std::string_view text = opcodeText(op);
    if (text.size() == sizeof p.opcode) std::memcpy(p.opcode, text.data(), sizeof p.opcode);
}

std::uint16_t getBlock(const ORVAK_PACKET& p)
{
    return loadBigEndian16(p.block);
}
void setBlock(ORVAK_PACKET& p, std::uint16_t block)
{
    storeBigEndian16(p.block, block);
}
std::uint16_t getSize(const ORVAK_PACKET& p)
{
    return loadBigEndian16(p.size);
}
void setSize(ORVAK_PACKET& p, std::uint16_t size)
{
    storeBigEndian16(p.size, size);
}
std::uint16_t getStateMode(const ORVAK_PACKET& p)
{
    return loadLittleEndian16(p.stateMode);
}
void setStateMode(ORVAK_PACKET& p, std::uint16_t stateMode)
{
    storeLittleEndian16(p.stateMode, stateMode);
}

std::uint32_t getInfo(const ORVAK_PACKET& p)
{
    // Info is little-endian: 2500 is stored as C4 09 00 00.
    return static_cast<std::uint32_t>(p.info[0]) | (static_cast<std::uint32_t>(p.info[1]) << 8) |
           (static_cast<std::uint32_t>(p.info[2]) << 16) | (static_cast<std::uint32_t>(p.info[3]) << 24);
}

void setInfo(ORVAK_PACKET& p, std::uint32_t info)
{
    for (int i = 0; i < 4; ++i) p.info[i] = static_cast<std::uint8_t>(info >> (8 * i));
}

Datagram decodeDatagram(const std::uint8_t* bytes, std::size_t length)
{
    Datagram d;
    if (bytes == nullptr) return d;
    // Input longer than a packet is cut to kPacketLength, and length records the bytes actually
    // copied.
    d.length = length < kPacketLength ? length : kPacketLength;
    std::memcpy(&d.packet, bytes, d.length);
    return d;
}

std::size_t encodeDatagram(const Datagram& d, std::uint8_t* out, std::size_t capacity)
{
    // Returns 0 when the datagram would not fit in out.
    if (out == nullptr || d.length > kPacketLength || d.length > capacity) return 0;
    std::memcpy(out, &d.packet, d.length);
    return d.length;
}

bool hasHeader(const Datagram& d)
{
    return d.length >= FRMHEADERLEN;
}

std::size_t receivedDataLength(const Datagram& d)
{
    // These are the data bytes after the 22-byte header: a 422-byte datagram carries 400.
    if (d.length <= FRMHEADERLEN) return 0;
    return (d.length < kPacketLength ? d.length : kPacketLength) - FRMHEADERLEN;
}

std::size_t setPayload(ORVAK_PACKET& p, const std::uint8_t* bytes, std::size_t n)
{
    // Payloads over 1024 bytes, or null bytes with nonzero n, give 0. Otherwise the data area is
    // cleared first and the datagram length is returned, so 10 bytes give 32.
    if (n > FRMDATALEN || (bytes == nullptr && n != 0)) return 0;
    setSize(p, static_cast<std::uint16_t>(n));
    std::memset(p.data, 0, sizeof p.data);
    if (n != 0) std::memcpy(p.data, bytes, n);
    return FRMHEADERLEN + n;
}

}  // namespace kavri::maint
