/*
 * Builds the 15-byte frames the module sends to the SPI master and recognizes the ones it receives
 * by their leading bytes: 0x00 starts a write header, 0x02 a data read and 0x03 a status read. The
 * strict checks also require three 0xAA bytes after the first. It also decodes the chunk header
 * that a 13-byte payload piece may carry. Frames built from a short brace list are zero after the
 * listed bytes.
 */
#include "spi_frames.h"

#include <algorithm>
#include <cstring>

namespace spi_slave_link {

namespace {

// Reads bytes 0 to 3, so the caller must supply at least four bytes.
bool startsWith(const uint8_t* bytes, uint8_t first)
{
    return bytes[0] == first && bytes[1] == 0xAA && bytes[2] == 0xAA && bytes[3] == 0xAA;
}

uint32_t loadLe32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Layout: 03 AA AA AA, the has-reply flag, DC, then the length big-endian. For example, a length
// of 300 puts 0x01 in byte 6 and 0x2C in byte 7.
Frame statusFrame(bool hasReply, uint16_t replyLength)
{
    Frame frame{0x03, 0xAA, 0xAA, 0xAA};
    frame[4] = hasReply ? 1 : 0;
    frame[5] = 0xDC;
    frame[6] = static_cast<uint8_t>(replyLength >> 8);
    frame[7] = static_cast<uint8_t>(replyLength);
    return frame;
}

}  // namespace

eSpiMngFpgaOpcode classifyFrame(const Frame& frame)
{
    // A write header needs the full 00 AA AA AA prefix, but a data read is recognized by its first
    // byte 0x02 alone.
    if (startsWith(frame.data(), 0x00)) return eSpiMngWriteHeader;
    if (frame[0] == 0x02) return eSpiMngReadData;
    if (isReadStatusFrame(frame)) return eSpiMngReadHeader;
    return eSpiMngIllegalOpcode;
}

bool isIdleFrame(const Frame& frame)
{
    return std::all_of(frame.begin(), frame.begin() + 8, [](uint8_t b) { return b == 0; });
}

bool isReadStatusFrame(const Frame& frame)
{
    return startsWith(frame.data(), 0x03);
}

bool startsReadDataAfterEnd(const Frame& frame)
{
    return startsWith(frame.data(), 0x02);
}

uint32_t writeHeaderLength(const Frame& frame)
{
    // Big-endian, from bytes 4 to 7: 00 00 01 2C gives 300.
    return uint32_t(frame[4]) << 24 | uint32_t(frame[5]) << 16 | uint32_t(frame[6]) << 8 | frame[7];
}

uint32_t framesFor(uint32_t length, size_t bytesPerFrame)
{
    // Ceiling division. 300 bytes at 13 per frame is 23 full frames plus 1 byte left over, so 24
    // frames.
    return length / bytesPerFrame + (length % bytesPerFrame != 0 ? 1 : 0);
}

Frame replyReadyFrame(uint16_t replyLength)
{
    // A zero length also clears the has-reply flag.
    return statusFrame(replyLength != 0, replyLength);
}

Frame noMoreDataFrame()
{
    return statusFrame(false, 0);
}

Frame notReadyFrame()
{
    return Frame{0x03, 0xAA};
}

Frame replyDataFrame(const uint8_t* bytes, size_t count)
{
    Frame frame{0x02, 0xCD};
    // Copies at most 12 bytes; with a shorter count the rest of the frame stays zero.
    std::memcpy(frame.data() + 2, bytes, std::min(count, kReplyDataSize));
    return frame;
}

Frame readAfterEndFrame()
{
    return Frame{0x02, 0xAA};
}

Frame abortFrame()
{
    return Frame{0x00, 0xDD};
}

bool isChunkHeader(const Piece& piece)
{
    // The first four bytes are read little-endian, so the bytes 23 AA AA AA match the sync word.
    return loadLe32(piece.data()) == kChunkSyncWord;
}

ChunkProtect decodeChunkHeader(const Piece& piece)
{
    // Offsets: sequence at 4–5, CRC at 6–9, data length at 10–11, flags at 12. Every multi-byte
    // field is little-endian.
    ChunkProtect header;
    header.sequence = static_cast<uint16_t>(piece[4] | piece[5] << 8);
    header.crc = loadLe32(piece.data() + 6);
    header.dataLength = static_cast<uint16_t>(piece[10] | piece[11] << 8);
    header.flags = piece[12];
    return header;
}

}  // namespace spi_slave_link
