// Two checks on arbitrary bytes:
//   - read as one reply, every result is a piece of it, in order and without overlap, the
//     body is its beginning, and a result is an error exactly when it begins with "-ERR" in a
//     reply that "+OK" does not close;
//   - read as a script of parser writes (values that may hold "-ERR" and "+OK" letters,
//     blocks of any bytes, errors), an assembled reply never reads as closed by "+OK" when an
//     error was written, nor as holding an error when none was; without a block it reads
//     back with exactly the errors written, and it is closed exactly when there were none.
//     (After a block results are not separated, so an error written after a value there
//     joins that value; the reply then has no "+OK" to show, and a value there runs on into
//     what follows, whose letters may read as an error.)
// Input: one control byte (bit 0: which check), then the bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "scpi_reply/reply_results.h"
#include "scpi_reply/scpi_reply.h"

namespace {

using namespace kavri::scpi_reply;

void check(bool ok)
{
    if (!ok) std::abort();
}

void checkReply(std::string_view reply)
{
    const ReplyResults results = readReplyResults(reply);
    const char* at = reply.data();
    for (const ReplyItem& item : results.items) {
        check(item.text.data() >= at && item.text.data() + item.text.size() <= reply.data() + reply.size());
        at = item.text.data() + item.text.size();
        check(item.isError() == (!results.closedOk && item.text.substr(0, 4) == "-ERR"));
    }
    check(results.body.data() == reply.data() && results.body.size() <= reply.size());
    check(results.hasError() == !results.firstError().empty());
}

class Recorder final : public ReplySink {
public:
    void piece(const char* data, size_t len, bool /*closing*/) override { buffer.append(data, len); }
    ReplyBuffer buffer;
};

struct Expected {
    size_t errors = 0;
    bool block = false;       // results after a block stand unseparated
    bool valueAfter = false;  // a value was written after a block
};

// Script: [op][length]... op % 4: 0 value, 1 block, 2 error, 3 close. A value repeats letters
// of the input from an alphabet that holds "-ERR" and "+OK" but no separator, comma, quote or "#";
// it never begins with "-ERR" or "+" (a value written straight after a block would then
// read as an error or as part of the closing text).
void checkAssembly(const uint8_t* data, size_t size)
{
    static const char kLetters[] = "-ERK+O1A.e ";
    Recorder recorder;
    ReplyAssembler assembler(recorder);
    std::vector<Expected> expected(1);
    size_t at = 0;
    size_t budget = 16 * 1024;
    while (at + 2 <= size) {
        const uint8_t op = data[at];
        const size_t length = std::min<size_t>(budget, data[at + 1]);
        budget -= length;
        at += 2;
        std::string bytes;
        for (size_t i = 0; i < length; ++i) bytes += static_cast<char>(data[(at + i) % size]);
        switch (op % 4) {
        case 0: {
            std::string text;
            for (char c : bytes) text += kLetters[static_cast<uint8_t>(c) % (sizeof kLetters - 1)];
            if (text.empty() || text[0] == '+' || text.rfind("-ERR", 0) == 0) break;
            assembler.write(text.data(), text.size());
            if (expected.back().block) expected.back().valueAfter = true;
            break;
        }
        case 1: {
            const std::string digits = std::to_string(bytes.size());
            const std::string header = "#" + std::to_string(digits.size()) + digits;
            if (bytes.empty()) break;
            assembler.write(header.data(), header.size(), bytes.size());
            assembler.write(bytes.data(), bytes.size(), bytes.size());
            expected.back().block = true;
            break;
        }
        case 2:
            assembler.writeError(static_cast<int16_t>(-100 - op), "error text");
            ++expected.back().errors;
            break;
        default:
            assembler.close();
            expected.emplace_back();
        }
    }
    assembler.close();
    std::string reply;
    for (const Expected& e : expected) {
        check(recorder.buffer.next(reply));
        const ReplyResults results = readReplyResults(reply);
        const size_t errors = static_cast<size_t>(std::count_if(results.items.begin(), results.items.end(),
                                                                [](const ReplyItem& item) { return item.isError(); }));
        check(!results.closedOk || e.errors == 0);
        // A value after a block runs on into whatever follows it, so letters of it or of a
        // later block may read as an error there.
        if (!e.valueAfter) check(errors == 0 || e.errors > 0);
        if (!e.block) check(errors == e.errors);
        if (!e.valueAfter) check(results.closedOk == (e.errors == 0));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    if (data[0] & 1)
        checkAssembly(data + 1, size - 1);
    else
        checkReply(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
