// One log line for a received chunk or an outgoing reply: text is shown up to its first 256
// bytes (a longer one with its length, so a client cannot fill the module's storage through
// the log), a definite-length block is summarised by its header, anything else is "<binary>".
#pragma once

#include <cstddef>
#include <string>

namespace module_server {

// The bytes scanned for printability and for a block header.
constexpr size_t kLogScanLimit = 256;
// Text after a block is shown up to this many bytes.
constexpr size_t kLogTailLimit = 128;

// No NUL byte, and every byte printable or white space.
bool is_text_ascii(const char* data, size_t len);

// The log line for data (without a line end); null data gives "<null>". `total` is the length
// of the whole when data is only its beginning (a reply that left in several pieces).
std::string describe_for_log(const char* data, size_t len, size_t total);
inline std::string describe_for_log(const char* data, size_t len)
{
    return describe_for_log(data, len, len);
}

// Prints describe_for_log and a line end on standard output.
void safe_print(const char* data, size_t len, size_t total);
inline void safe_print(const char* data, size_t len)
{
    safe_print(data, len, len);
}

}  // namespace module_server
