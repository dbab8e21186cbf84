// Two clients' bytes, cut into pieces by the input itself: the message pieces a client's
// assembler passes on are exactly the complete messages of that client's stream, in order, whatever
// the cuts and whatever the other client sends between them. Each piece is also described
// for the log, as the server does with every chunk it reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "client_input.h"
#include "safe_print.h"
#include "scpi/scpi.h"

namespace {

using module_server::ClientInput;
using module_server::ClientInputSink;

constexpr size_t kBound = 4096;

struct Collector : ClientInputSink {
    void onMessagePiece(const char* data, size_t len, bool /*last*/) override { text.append(data, len); }
    void onParserReset() override { text += "@CarridgeReturn\n"; }
    void onOverflow() override { overflowed = true; }
    std::string text;
    bool overflowed = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ClientInput inputs[2] = {ClientInput(kBound), ClientInput(kBound)};
    Collector sinks[2];
    std::string streams[2];
    size_t i = 0;
    while (i < size) {
        const uint8_t control = data[i++];
        const size_t client = control & 1;
        const size_t length = std::min<size_t>(control >> 1, size - i);
        const char* piece = reinterpret_cast<const char*>(data + i);
        streams[client].append(piece, length);
        // Every chunk is also logged as it arrives.
        module_server::describe_for_log(piece, length);
        if (inputs[client].take(piece, length, sinks[client]))
            while (inputs[client].next(sinks[client])) {}
        // Beyond the first piece, at most 1.25 bytes are held per byte of unfinished text.
        if (inputs[client].heldBytes() > inputs[client].pendingSize() * 5 / 4 + 4096) std::abort();
        i += length;
    }
    for (size_t c = 0; c < 2; ++c) {
        if (sinks[c].overflowed) continue;  // overflow is checked by the unit tests
        // Every byte of the stream up to the last complete message was passed on, in order.
        const std::string& stream = streams[c];
        size_t complete = 0;
        while (size_t n = SCPI_MessageLength(stream.data() + complete, stream.size() - complete)) complete += n;
        std::string expected;
        size_t at = 0;
        while (at < complete) {
            const size_t n = SCPI_MessageLength(stream.data() + at, complete - at);
            const bool reset = module_server::is_parser_reset_message(stream.data() + at, n);
            expected += reset ? std::string("@CarridgeReturn\n") : stream.substr(at, n);
            at += n;
        }
        if (sinks[c].text != expected) std::abort();
        if (inputs[c].pendingSize() != stream.size() - complete) std::abort();
    }
    return 0;
}
