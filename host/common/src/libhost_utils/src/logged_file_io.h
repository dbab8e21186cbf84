// Whole-buffer file reads and atomic saves that log a failure the way the file utilities
// report it: "<prefix>Failed to open <file> file", "<prefix>Failed to read buffer from
// file" or "<prefix>Failed to write buffer to file" (the prefix may be empty).
#pragma once

#include <cstddef>

namespace kavri {

// Reads exactly `size` bytes from the start of the file.
bool readBufferLogged(const char* prefix, int priority, const char* filename, void* buffer, size_t size);

// Replaces the file with `size` bytes (see atomic_file.h).
bool saveBufferLogged(const char* prefix, int priority, const char* filename, const void* buffer, size_t size);

}  // namespace kavri
