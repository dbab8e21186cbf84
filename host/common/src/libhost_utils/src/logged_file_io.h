// Whole-buffer file reads and atomic saves that log a failure the way the file utilities
// report it: "[<operation>] Failed to open <file> file", "[<operation>] Failed to read
// buffer from file" or "[<operation>] Failed to write buffer to file".
#pragma once

#include <cstddef>

namespace kavri {

// Reads exactly `size` bytes from the start of the file.
bool readBufferLogged(const char* operation, int priority, const char* filename, void* buffer, size_t size);

// Replaces the file with `size` bytes (see atomic_file.h).
bool saveBufferLogged(const char* operation, int priority, const char* filename, const void* buffer, size_t size);

}  // namespace kavri
