// The TCP client's side of one message: takes the master's 13-byte pieces in order, checks
// protected chunks and collects the bytes due for the SCPI server in parts of at most 2009
// bytes. Each chunk's CRC-32 is computed as its bytes arrive, so a part sent in the middle of
// a chunk does not matter; a chunk header whose length is 0 or above 299, data running past
// the announced length or a message that ends inside a chunk fail the chunk like a bad CRC.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spi_frames.h"

namespace spi_slave_link {

// Message record (the part not yet sent and where the message and its chunk stand).
struct scpi_data_cmds {
    uint8_t payload_data[2048] = {};
    uint32_t transaction_num_write_data = 0;  // payload pieces of the message
    uint32_t transaction_count = 0;           // data pieces taken
    uint32_t num_of_bytes_whole_pkg = 0;      // L
    uint32_t payload_index = 0;               // bytes held in payload_data
    uint32_t expectedCRC = 0;
    uint16_t expectedDataSize = 0;
    bool isProtectedTransfer = false;
    bool isNewHeader = false;  // the next piece may be a chunk header
    uint32_t headerStartIndex = 0;
    uint16_t receivedDataSize = 0;
    uint32_t headers_count = 0;
};

class MessageAssembler final {
public:
    // A part is due once more than this many bytes are held, or at the end of a good chunk
    // beyond kProtectedPartDue; so a part holds at most kPartDue + 13 bytes.
    static constexpr uint32_t kPartDue = 1996;
    static constexpr uint32_t kProtectedPartDue = 1749;

    enum class Step {
        Continue,     // nothing to do yet
        PartDue,      // send part(), then call partSent()
        Complete,     // send part() and read the reply; the message takes no more pieces
        ChunkFailed,  // a chunk failed its check; the message takes no more pieces
        Refused,      // no message is open (none started, complete or failed): piece dropped
    };

    // A new message of `length` bytes (0 opens none).
    void start(uint32_t length);
    Step take(const Piece& piece);

    const uint8_t* part() const { return m_record.payload_data; }
    size_t partSize() const { return m_record.payload_index; }
    void partSent() { m_record.payload_index = 0; }

    // Pieces are still expected.
    bool open() const { return m_open; }
    // The message takes no more pieces (it failed on the way to the server).
    void drop() { m_open = false; }

private:
    Step takeHeader(const Piece& piece);
    Step fail();
    bool allPiecesTaken() const;

    scpi_data_cmds m_record;
    uint32_t m_chunkCrc = 0;  // running CRC of the current chunk
    bool m_open = false;
};

}  // namespace spi_slave_link
