// Two checks on arbitrary bytes:
//   - read as a reply stream, they give the same replies however they are cut into reads,
//     and every reply is one that the splitter ends exactly at its own "\r\n";
//   - read as a script of parser writes, the assembler hands over only full pieces before
//     each closing one, and the splitter reads back exactly one reply per close.
// Input: one control byte (bit 0: which check; the rest: the read size), then the bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "scpi_reply/scpi_reply.h"

namespace {

using namespace kavri::scpi_reply;

void check(bool ok)
{
    if (!ok) std::abort();
}

std::vector<std::string> readAll(const uint8_t* data, size_t size, size_t readSize)
{
    ReplyBuffer buffer;
    std::vector<std::string> replies;
    std::string reply;
    for (size_t at = 0; at < size; at += readSize) {
        const size_t n = std::min(readSize, size - at);
        buffer.append(reinterpret_cast<const char*>(data + at), n);
        while (buffer.next(reply)) replies.push_back(reply);
    }
    return replies;
}

void checkStream(const uint8_t* data, size_t size, size_t readSize)
{
    const std::vector<std::string> whole = readAll(data, size, size == 0 ? 1 : size);
    check(readAll(data, size, readSize) == whole);
    size_t consumed = 0;
    for (const std::string& reply : whole) {
        const std::string framed = reply + "\r\n";
        check(completeReplyLength(framed) == framed.size());
        consumed += framed.size();
    }
    check(consumed <= size);
}

class Checker final : public ReplySink {
public:
    void piece(const char* data, size_t len, bool closing) override
    {
        check(closing ? len == 0 || data[len - 1] == '\n' : len == kPieceSize);
        buffer.append(data, len);
        if (closing) ++closed;
    }
    ReplyBuffer buffer;
    size_t closed = 0;
};

// Script: [op][length] ... op % 4: 0 text, 1 block, 2 error, 3 close; the length is scaled
// up for long replies when op has bit 7. Block bytes are taken from the input and may be
// anything; texts repeat one byte that the grammar cares about, and hold no "\r", "\n" or
// "#", as the parser's results do not.
void checkAssembly(const uint8_t* data, size_t size)
{
    Checker checker;
    ReplyAssembler assembler(checker);
    size_t closes = 0;
    size_t at = 0;
    size_t budget = 16 * 1024;  // bytes written per input, so each run stays quick
    while (at + 2 <= size) {
        const uint8_t op = data[at];
        const size_t length = std::min(budget, static_cast<size_t>(data[at + 1]) * ((op & 0x80) ? 64 : 1));
        budget -= length;
        at += 2;
        std::string bytes;
        while (bytes.size() < length) {
            const size_t from = (at + bytes.size()) % size;
            bytes.append(reinterpret_cast<const char*>(data + from), std::min(size - from, length - bytes.size()));
        }
        static const char kTextBytes[] = ";,-ERK+ 9";
        const std::string text(length, kTextBytes[(op >> 2) % (sizeof kTextBytes - 1)]);
        switch (op % 4) {
        case 0:
            assembler.write(text.data(), text.size());
            break;
        case 1: {
            const std::string digits = std::to_string(bytes.size());
            const std::string header = "#" + std::to_string(digits.size()) + digits;
            assembler.write(header.data(), header.size(), bytes.size());
            assembler.write(bytes.data(), bytes.size(), bytes.size());
            break;
        }
        case 2:
            assembler.writeError(static_cast<int16_t>(op * 257), text.c_str());
            break;
        default:
            assembler.close();
            ++closes;
        }
    }
    assembler.close();
    ++closes;
    check(checker.closed == closes);
    std::string reply;
    size_t replies = 0;
    while (checker.buffer.next(reply)) ++replies;
    check(replies == closes);
    check(checker.buffer.pending().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t control = data[0];
    if (control & 1)
        checkAssembly(data + 1, size - 1);
    else
        checkStream(data + 1, size - 1, static_cast<size_t>(control >> 1) + 1);
    return 0;
}
