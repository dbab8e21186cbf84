// Whole-buffer reads and writes on a descriptor, repeated across short transfers and
// interruptions.
#pragma once

#include <cstddef>

namespace kavri {

// Bytes read before the end of the file or an error (errno tells which).
size_t readFully(int fd, void* buffer, size_t size);

// True when every byte was written.
bool writeFully(int fd, const void* data, size_t size);

}  // namespace kavri
