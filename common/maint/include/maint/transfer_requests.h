// Packets a block-transfer sender builds (the GUI's FPGA update client): zeroed
// packets with the opcode, `mac` ff:ff:ff:ff:ff:ff (every receiver), `stateMode` 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "maint/packet.h"

namespace kavri::maint {

// Block 0 with `size` 0xFFFF and the image size in `info`: restarts every receiver
// (22 bytes).
Datagram transferInitPacket(Opcode op, std::uint32_t imageSize);
// Data block `block` with n payload bytes (n at most 1024; more is cut to 1024).
Datagram transferDataPacket(Opcode op, std::uint16_t block, const std::uint8_t* bytes, std::size_t n);
// The end packet: the next block number with `size` 0xFFFF (22 bytes).
Datagram transferEndPacket(Opcode op, std::uint16_t block);

// Data blocks of an image of `imageSize` bytes; its end packet carries this count + 1.
std::uint32_t transferBlockCount(std::uint64_t imageSize);
// Largest image one transfer carries: 65534 data blocks, so the end packet's block
// number stays below 65536.
constexpr std::uint64_t kTransferMaxBytes = 65534ull * FRMDATALEN;

// A receiver's answer counts when the header arrived and the opcode is `op`.
bool isReplyFor(const Datagram& d, Opcode op);

}  // namespace kavri::maint
