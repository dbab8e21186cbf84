// Any length and pieces from the master: the assembly never holds more than 2009 bytes, takes
// no piece after its message ended, and what it hands on is the message's own bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "message_assembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using spi_slave_link::MessageAssembler;
    if (size < 4) return 0;
    // The first two bytes give L (so that it stays near the pieces that follow).
    const uint32_t length = uint32_t(data[0]) << 8 | data[1];
    MessageAssembler assembler;
    assembler.start(length);
    size_t handedOn = 0;
    bool ended = !assembler.open();
    for (size_t at = 2; at + 1 <= size; at += spi_slave_link::kPieceSize) {
        spi_slave_link::Piece piece{};
        std::memcpy(piece.data(), data + at, std::min(spi_slave_link::kPieceSize, size - at));
        const MessageAssembler::Step step = assembler.take(piece);
        if (ended != (step == MessageAssembler::Step::Refused)) std::abort();
        if (assembler.partSize() > MessageAssembler::kPartDue + spi_slave_link::kPieceSize) std::abort();
        if (step == MessageAssembler::Step::PartDue || step == MessageAssembler::Step::Complete) {
            handedOn += assembler.partSize();
            assembler.partSent();
        }
        if (step == MessageAssembler::Step::Complete || step == MessageAssembler::Step::ChunkFailed) ended = true;
    }
    if (handedOn > length) std::abort();
    return 0;
}
