/*
 * Implements the shared Utils object: a table-driven CRC-32, file size and bounded reads through
 * the kavri POSIX helpers, and a hex dump of buffers to the trace log. The 256-entry table is
 * built at compile time from the reflected polynomial and read by every calculate_crc32 call, so
 * data can be fed in pieces between crc32_init and crc32_signoff.
 */
#include "modutils.h"

#include "logger.h"
#include "posix/full_io.h"
#include "posix/unique_fd.h"

#include <array>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr size_t kTraceBytes = 256;
constexpr size_t kTraceBytesPerLine = 16;

constexpr std::array<uint32_t, 256> makeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        // Eight shift-and-xor steps turn each byte value into its CRC remainder, so the update
        // loop needs one lookup per input byte.
        for (int bit = 0; bit < 8; ++bit) value = (value & 1u) ? (value >> 1) ^ kPolynomial : value >> 1;
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

}  // namespace

Utils* Utils::getInstance()
{
    static Utils instance;
    return &instance;
}

uint32_t Utils::calculate_crc32(uint32_t crc, const void* data, size_t len) const
{
    if (!data) return crc;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The low byte of crc xor the input byte picks the entry, and the rest of crc shifts down 8
    // bits; null data leaves crc unchanged.
    for (size_t i = 0; i < len; ++i) crc = kCrcTable[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
    return crc;
}

long Utils::getFileSize(const std::string& path) const
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<long>(info.st_size);
}

long Utils::readFile(const std::string& path, void* buf, size_t size) const
{
    if (!buf && size > 0) return -1;
    const kavri::UniqueFd fd = kavri::openRegular(path, O_RDONLY);
    if (!fd) return -1;
    return static_cast<long>(kavri::readFully(fd.get(), buf, size));
}

void Utils::log_buffer_trace(const void* data, size_t len) const
{
    if (logger_getLevel() > LogLevel_TRACE || !data) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // At most 256 bytes are dumped, 16 per line: a 40-byte buffer gives lines at offsets 0000,
    // 0010 and 0020, the last with 8 bytes.
    const size_t shown = len < kTraceBytes ? len : kTraceBytes;
    logger_log(LogLevel_TRACE, "modutils", __LINE__, "buffer of %zu bytes%s", len,
               shown < len ? " (first 256 shown)" : "");
    static const char kHex[] = "0123456789abcdef";
    for (size_t offset = 0; offset < shown; offset += kTraceBytesPerLine) {
        char line[kTraceBytesPerLine * 3 + 1];
        size_t used = 0;
        for (size_t i = offset; i < shown && i < offset + kTraceBytesPerLine; ++i) {
            line[used++] = kHex[bytes[i] >> 4];
            line[used++] = kHex[bytes[i] & 0x0F];
            line[used++] = ' ';
        }
        // Overwrites the trailing blank with the terminator.
        line[used ? used - 1 : 0] = '\0';
        logger_log(LogLevel_TRACE, "modutils", __LINE__, "%04zx: %s", offset, line);
    }
}
