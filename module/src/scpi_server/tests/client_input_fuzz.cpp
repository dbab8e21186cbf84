// Two clients' bytes, cut into pieces by the input itself: the message pieces a client's
// assembler passes on are exactly the complete messages of that client's stream that fit the
// bound, in order, and each longer one is one overflow, whatever the cuts and whatever the
// other client sends between them. Each piece is also described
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
constexpr char kOverflow[] = "<overflow>";

struct Collector : ClientInputSink {
    void onMessagePiece(const char* data, size_t len, bool /*last*/) override { text.append(data, len); }
    void onParserReset() override { text += "@CarridgeReturn\n"; }
    void onOverflow() override { text += kOverflow; }
    std::string text;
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
        // Every message of the stream up to the last complete one was passed on, in order,
        // or dropped with one overflow when longer than the bound.
        const std::string& stream = streams[c];
        std::string expected;
        size_t complete = 0;
        while (size_t n = SCPI_MessageLength(stream.data() + complete, stream.size() - complete)) {
            if (n > kBound)
                expected += kOverflow;
            else if (module_server::is_parser_reset_message(stream.data() + complete, n))
                expected += "@CarridgeReturn\n";
            else
                expected += stream.substr(complete, n);
            complete += n;
        }
        // The unfinished message is held, or it was dropped already as it cannot fit.
        const std::string& text = sinks[c].text;
        if (text == expected) {
            if (inputs[c].pendingSize() != stream.size() - complete) std::abort();
        } else if (text != expected + kOverflow || inputs[c].pendingSize() != 0 || complete == stream.size()) {
            std::abort();
        }
    }
    return 0;
}
