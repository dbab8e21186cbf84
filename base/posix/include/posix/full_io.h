// Whole reads and writes on a descriptor: short transfers are continued and interrupted
// calls (EINTR) repeated, and no call goes past the size it is given.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace kavri {

// Reads until `size` bytes are in or the file ends: the count read (less than size only at
// the end of the file), or -1 when a read failed (errno set).
ssize_t readFully(int fd, void* buffer, size_t size);

// Writes all `size` bytes: false when a write failed (errno set; EIO when the file took
// nothing).
bool writeFully(int fd, const void* data, size_t size);

// The same at a file offset (pread, pwrite); the descriptor's own offset does not move.
ssize_t readFullyAt(int fd, void* buffer, size_t size, uint64_t offset);
bool writeFullyAt(int fd, const void* data, size_t size, uint64_t offset);

}  // namespace kavri
