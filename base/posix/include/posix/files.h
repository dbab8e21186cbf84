// Small whole-file helpers on top of the descriptor and full-I/O functions.
#pragma once

#include "posix/file_result.h"

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace kavri {

// The folder part of a path: "." without a "/", "/" for a name at the top.
std::string folderOf(const std::string& path);

// Creates a folder and its parents (mode 0755); true when it exists afterwards.
bool makeDirectories(const std::string& path);

// Reads at most maxSize bytes from the start of the file (a longer file is not an error)
// into content. The file is opened with O_RDONLY | O_CLOEXEC | extraFlags. Failed steps:
// Open or Read.
FileResult readFile(const std::string& path, std::string& content, size_t maxSize, int extraFlags = 0);

// Appends text with a single write, so the lines of concurrent writers stay whole. The file
// is created with mode when missing; a link or anything but a regular file at the path is
// refused (Open, EINVAL or ELOOP). Failed steps: Open or Write (EIO for a short write).
FileResult appendWhole(const std::string& path, const std::string& text, mode_t mode = 0644);

}  // namespace kavri
