// The maintenance datagram (`ORVAK_PACKET`) shared by the module's maintenance service,
// the host's maintenance server and the GUI's FPGA update client.
//
// The record is the wire image itself: every field is a byte array at its wire offset, so
// a reply built "in the request's buffer" keeps every byte the request carried, and the
// byte order of each number lives in one accessor pair below:
//   block, size   big-endian
//   stateMode     little-endian (only 0 and 0xFFFF carry meaning; both read alike)
//   info          little-endian
// No socket and no file is touched here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavri::maint {

constexpr std::size_t FRMHEADERLEN = 22;                          // header; an ack or progress report
constexpr std::size_t FRMDATALEN = 1024;                          // payload bytes
constexpr std::size_t kPacketLength = FRMHEADERLEN + FRMDATALEN;  // largest datagram, 1046
constexpr std::uint16_t EOD = 0xFFFF;                             // `size` of an end packet
constexpr std::uint16_t kUdpPort = 7502;
// The module sends its identity, table echoes and transfer acknowledgements with room for
// a slot table behind the header.
constexpr std::size_t kModuleReplyLength = FRMHEADERLEN + 832;  // 854

struct ORVAK_PACKET {
    char opcode[4];         // four ASCII letters, no terminator
    std::uint8_t block[2];  // big-endian
    std::uint8_t size[2];   // big-endian
    std::uint8_t mac[6];
    std::uint8_t stateMode[2];  // little-endian
    std::uint8_t info[4];       // little-endian
    std::uint8_t unused[2];
    std::uint8_t data[FRMDATALEN];
};

static_assert(sizeof(ORVAK_PACKET) == kPacketLength, "ORVAK_PACKET is 1046 bytes on the wire");
static_assert(offsetof(ORVAK_PACKET, opcode) == 0);
static_assert(offsetof(ORVAK_PACKET, block) == 4);
static_assert(offsetof(ORVAK_PACKET, size) == 6);
static_assert(offsetof(ORVAK_PACKET, mac) == 8);
static_assert(offsetof(ORVAK_PACKET, stateMode) == 14);
static_assert(offsetof(ORVAK_PACKET, info) == 16);
static_assert(offsetof(ORVAK_PACKET, unused) == 20);
static_assert(offsetof(ORVAK_PACKET, data) == FRMHEADERLEN);
static_assert(alignof(ORVAK_PACKET) == 1, "byte arrays only: no padding, no unaligned loads");

enum class Opcode : std::uint8_t {
    Unknown,
    Identity,         // "MXID"
    Network,          // "MXIP"
    Options,          // "MXOT" option word and factory slots
    FpgaImage,        // "MXPD"
    SoftwareArchive,  // "MXSU"
    OptionTable,      // "MXCT"
};

// The four letters of an opcode; empty for Unknown.
std::string_view opcodeText(Opcode op);
// Exact, case-sensitive comparison of the first four bytes.
Opcode opcodeOf(const ORVAK_PACKET& p);
// Unknown leaves the opcode bytes as they are.
void setOpcode(ORVAK_PACKET& p, Opcode op);

std::uint16_t getBlock(const ORVAK_PACKET& p);
void setBlock(ORVAK_PACKET& p, std::uint16_t block);
std::uint16_t getSize(const ORVAK_PACKET& p);
void setSize(ORVAK_PACKET& p, std::uint16_t size);
std::uint16_t getStateMode(const ORVAK_PACKET& p);
void setStateMode(ORVAK_PACKET& p, std::uint16_t stateMode);
std::uint32_t getInfo(const ORVAK_PACKET& p);
void setInfo(ORVAK_PACKET& p, std::uint32_t info);

// One datagram: the packet and how many of its bytes travel. Bytes past `length` are zero
// in a received datagram (the receiver reads into a zeroed buffer) and unsent in a reply.
struct Datagram {
    ORVAK_PACKET packet{};
    std::size_t length = 0;
};

// A received datagram of `length` bytes; longer input is cut at 1046 bytes.
Datagram decodeDatagram(const std::uint8_t* bytes, std::size_t length);
// Writes the datagram's `length` bytes; returns that count, or 0 when `capacity` is too
// small or the length is beyond 1046.
std::size_t encodeDatagram(const Datagram& d, std::uint8_t* out, std::size_t capacity);

// True when the whole 22-byte header arrived.
bool hasHeader(const Datagram& d);
// Payload bytes that arrived behind the header.
std::size_t receivedDataLength(const Datagram& d);

// Sets `size` to n, clears `data` and copies n payload bytes (n at most 1024, else
// nothing changes and 0 is returned). Returns the datagram length 22 + n.
std::size_t setPayload(ORVAK_PACKET& p, const std::uint8_t* bytes, std::size_t n);

}  // namespace kavri::maint
