// Replaces a file with a buffer and logs a failure the way the file utilities report it:
// "[<operation>] Failed to open <file> file" or "[<operation>] Failed to write buffer to file".
#pragma once

#include <cstddef>

namespace kavri {

bool saveBufferLogged(const char* operation, int priority, const char* filename, const void* buffer, size_t size);

}  // namespace kavri
