/*
 * Turns a reply into one log line on stdout. Trailing blanks are dropped. A definite-length block
 * header among the first kLogScanLimit bytes is shown as its digit count and length instead of its
 * binary bytes. Text that is not printable becomes "<binary>". Text that is long, or only the
 * first piece of a longer reply, is cut to the scanned part and followed by the total byte count.
 */
#include "safe_print.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace module_server {
namespace {

constexpr long kMaxLoggedBlockLength = 100000000;

bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Describes a definite-length block header at `hash`, or answers false when there is none.
bool describeBlock(const char* data, size_t len, size_t hash, std::string& line)
{
    // A header needs the '#', a digit count from 1 to 9 and that many length digits; an indefinite
    // block "#0" is not described.
    if (hash + 1 >= len) return false;
    const char digitChar = data[hash + 1];
    if (digitChar < '1' || digitChar > '9') return false;
    const size_t digits = static_cast<size_t>(digitChar - '0');
    if (len - hash < digits + 2) return false;
    long blockLength = 0;
    for (size_t i = 0; i < digits; ++i) {
        const char c = data[hash + 2 + i];
        if (!isDigit(c)) return false;
        blockLength = blockLength * 10 + (c - '0');
        // Refusing lengths above the cap keeps the tail offset below from overflowing.
        if (blockLength > kMaxLoggedBlockLength) return false;
    }
    // Text before the header is kept only when all of it is printable.
    if (hash > 0 && is_text_ascii(data, hash)) {
        line.assign(data, hash);
        if (data[hash - 1] != ' ') line += ' ';
    }
    char header[64];
    std::snprintf(header, sizeof header, "#<%zu digits> len=%ld <binary>", digits, blockLength);
    line += header;
    // Example: in "#15hello;X" the count is 1 digit and the length is 5, so the tail starts at
    // 0+2+1+5 = 8, at ";X".
    const size_t tail = hash + 2 + digits + static_cast<size_t>(blockLength);
    if (tail < len) {
        const size_t shown = std::min(len - tail, kLogTailLimit);
        if (is_text_ascii(data + tail, std::min(len - tail, kLogScanLimit))) {
            if (data[tail] != ' ' && data[tail] != ';') line += ' ';
            line.append(data + tail, shown);
            if (len - tail > kLogTailLimit) line += "...";
        }
    }
    return true;
}

}  // namespace

bool is_text_ascii(const char* data, size_t len)
{
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == 0) return false;
        if (!std::isprint(c) && !std::isspace(c)) return false;
    }
    return true;
}

std::string describe_for_log(const char* data, size_t len, size_t total)
{
    if (data == nullptr) return "<null>";
    // A total below len is raised to len, so `whole` tells whether these bytes are the entire
    // reply.
    total = std::max(total, len);
    const bool whole = total == len;
    while (len > 0 && isSpace(data[len - 1])) --len;
    if (len == 0) return "(empty)";
    const size_t scan = std::min(len, kLogScanLimit);
    std::string line;
    for (size_t i = 0; i < scan; ++i) {
        // Only the first '#' is examined; if it is not a valid header, the search stops and the
        // text checks below decide.
        if (data[i] == '#') {
            if (describeBlock(data, len, i, line)) return line;
            break;
        }
    }
    if (!is_text_ascii(data, scan)) return "<binary>";
    if (whole && len <= kLogScanLimit) return std::string(data, len);
    return std::string(data, scan) + "... (" + std::to_string(total) + " bytes)";
}

void safe_print(const char* data, size_t len, size_t total)
{
    const std::string line = describe_for_log(data, len, total);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

}  // namespace module_server
