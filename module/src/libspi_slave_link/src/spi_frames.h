// The 15-byte frames the SPI master and the module exchange, one per transfer, and the chunk
// header of protected messages. Byte layouts only: no threads, no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "spi_slave_link/spi_slave_mng.h"

namespace spi_slave_link {

constexpr size_t kFrameSize = 15;
// Message bytes a payload frame carries, and reply bytes a reply-data frame carries.
constexpr size_t kPieceSize = 13;
constexpr size_t kReplyDataSize = 12;

using Frame = std::array<uint8_t, kFrameSize>;
using Piece = std::array<uint8_t, kPieceSize>;

// What a frame from the master asks for, outside a write (inside one every frame is payload).
eSpiMngFpgaOpcode classifyFrame(const Frame& frame);
bool isIdleFrame(const Frame& frame);  // its first 8 bytes are zero
bool isReadStatusFrame(const Frame& frame);
bool startsReadDataAfterEnd(const Frame& frame);  // 02 AA AA AA
// The message length L of a write header.
uint32_t writeHeaderLength(const Frame& frame);
// Frames `length` bytes take at `bytesPerFrame` a frame (kPieceSize for a message,
// kReplyDataSize for a reply).
uint32_t framesFor(uint32_t length, size_t bytesPerFrame);

// Frames to the master.
Frame replyReadyFrame(uint16_t replyLength);
Frame noMoreDataFrame();
Frame notReadyFrame();
Frame replyDataFrame(const uint8_t* bytes, size_t count);  // count <= kReplyDataSize
Frame readAfterEndFrame();
Frame abortFrame();

// The chunk header (`ChunkProtect`) a payload piece may carry: sync word 23 AA AA AA, then the
// sequence (not checked), the CRC-32 and the data length of the chunk, both little-endian.
struct ChunkProtect {
    uint16_t sequence = 0;
    uint32_t crc = 0;
    uint16_t dataLength = 0;
    uint8_t flags = 0;
};
constexpr uint32_t kChunkSyncWord = 0xAAAAAA23u;
// The most data one chunk may carry.
constexpr uint16_t kChunkDataMax = 299;

bool isChunkHeader(const Piece& piece);
ChunkProtect decodeChunkHeader(const Piece& piece);

}  // namespace spi_slave_link
