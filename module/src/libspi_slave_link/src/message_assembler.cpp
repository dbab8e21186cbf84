/*
 * Builds one SCPI message from the master's pieces: start resets the record and sets how many
 * pieces the length needs, then each take either consumes a chunk header through takeHeader or
 * copies the piece's data bytes into payload_data, feeding a running CRC while inside a chunk.
 * take reports PartDue when the caller must send part() and call partSent(), and Complete once the
 * piece count is reached. Every check failure goes through fail, which closes the message so later
 * pieces are refused until the next start.
 */
#include "message_assembler.h"

#include <algorithm>
#include <cstring>

#include "link_log.h"
#include "modutils.h"

namespace spi_slave_link {

void MessageAssembler::start(uint32_t length)
{
    m_record = scpi_data_cmds{};
    m_record.num_of_bytes_whole_pkg = length;
    m_record.transaction_num_write_data = framesFor(length, kPieceSize);
    m_record.isNewHeader = true;
    // A zero length leaves the assembler closed, so every take answers Refused.
    m_open = length != 0;
}

MessageAssembler::Step MessageAssembler::take(const Piece& piece)
{
    if (!m_open) return Step::Refused;
    scpi_data_cmds& r = m_record;
    // The caller sends every due part before the next piece; this keeps the record's bound
    // whatever it does.
    if (r.payload_index > kPartDue) return fail();
    // A header is recognised only where a chunk may begin; a piece there that is not a header
    // makes its data unprotected, and the next piece is again checked for a header.
    if (r.isNewHeader && isChunkHeader(piece)) return takeHeader(piece);
    if (r.isNewHeader) r.isProtectedTransfer = false;

    // Header pieces take up a piece of the length too, so this piece's data bytes are what the
    // length has left after all earlier pieces, at most kPieceSize; the 64-bit product keeps the
    // count from wrapping.
    const uint64_t before = uint64_t(kPieceSize) * (r.transaction_count + r.headers_count);
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kPieceSize, r.num_of_bytes_whole_pkg - before));
    if (r.isProtectedTransfer && n > uint32_t(r.expectedDataSize - r.receivedDataSize)) {
        LINK_LOG(LogLevel_ERROR, "spi_tcp_client: chunk data beyond its length 0x%x", r.expectedDataSize);
        return fail();
    }
    std::memcpy(r.payload_data + r.payload_index, piece.data(), n);
    r.payload_index += n;
    ++r.transaction_count;
    r.receivedDataSize = static_cast<uint16_t>(r.receivedDataSize + n);
    LINK_LOG(LogLevel_DEBUG, "spi_tcp_client: protect:%d received:0x%x expected:0x%x", r.isProtectedTransfer,
             r.receivedDataSize, r.expectedDataSize);

    bool partDue = r.payload_index > kPartDue;
    if (r.isProtectedTransfer) {
        const Utils* utils = Utils::getInstance();
        m_chunkCrc = utils->calculate_crc32(m_chunkCrc, piece.data(), n);
        // Once the chunk's announced length is reached its CRC is signed off and compared, and the
        // next piece may start a new chunk.
        if (r.receivedDataSize == r.expectedDataSize) {
            r.isNewHeader = true;
            const uint32_t crc = utils->crc32_signoff(m_chunkCrc);
            if (crc != r.expectedCRC) {
                LINK_LOG(LogLevel_ERROR, "CRC mismatch! Seq %u, Expected: 0x%08X, Received: 0x%08X",
                         r.transaction_count / kChunkDataMax, r.expectedCRC, crc);
                return fail();
            }
            LINK_LOG(LogLevel_DEBUG, "spi_tcp_client: protect. CRC OK");
            partDue = partDue || r.payload_index > kProtectedPartDue;
        }
    }
    if (allPiecesTaken()) {
        if (r.isProtectedTransfer && !r.isNewHeader) {
            LINK_LOG(LogLevel_ERROR, "spi_tcp_client: message ends inside a chunk (0x%x of 0x%x bytes)",
                     r.receivedDataSize, r.expectedDataSize);
            return fail();
        }
        m_open = false;
        return Step::Complete;
    }
    return partDue ? Step::PartDue : Step::Continue;
}

MessageAssembler::Step MessageAssembler::takeHeader(const Piece& piece)
{
    scpi_data_cmds& r = m_record;
    const ChunkProtect header = decodeChunkHeader(piece);
    r.isProtectedTransfer = true;
    r.expectedCRC = header.crc;
    r.expectedDataSize = header.dataLength;
    r.receivedDataSize = 0;
    ++r.headers_count;
    r.isNewHeader = false;
    r.headerStartIndex = r.payload_index;
    m_chunkCrc = Utils::getInstance()->crc32_init();
    LINK_LOG(LogLevel_DEBUG, "spi_tcp_client: header crc:0x%x size:0x%x received:0x%x count: %d", r.expectedCRC,
             r.expectedDataSize, r.receivedDataSize, static_cast<int>(r.headers_count));
    // The header's fields are recorded and the header is counted as a piece before its length is
    // checked, so a failing header still leaves the record as it set it.
    if (header.dataLength == 0 || header.dataLength > kChunkDataMax) {
        LINK_LOG(LogLevel_ERROR, "spi_tcp_client: chunk length 0x%x is not 1-%u", header.dataLength, kChunkDataMax);
        return fail();
    }
    if (allPiecesTaken()) {
        LINK_LOG(LogLevel_ERROR, "spi_tcp_client: message ends at a chunk header");
        return fail();
    }
    return Step::Continue;
}

MessageAssembler::Step MessageAssembler::fail()
{
    m_open = false;
    return Step::ChunkFailed;
}

bool MessageAssembler::allPiecesTaken() const
{
    return uint64_t(m_record.transaction_count) + m_record.headers_count >= m_record.transaction_num_write_data;
}

}  // namespace spi_slave_link
