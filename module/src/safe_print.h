// One log line for a received chunk or an outgoing reply: text is shown as it is, a
// definite-length block is summarised by its header, anything else is "<binary>".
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

// The log line for data (without a line end); null data gives "<null>".
std::string describe_for_log(const char* data, size_t len);

// Prints describe_for_log and a line end on standard output.
void safe_print(const char* data, size_t len);

}  // namespace module_server
