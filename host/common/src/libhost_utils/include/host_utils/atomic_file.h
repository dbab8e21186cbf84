// Replacing a file so that a crash or a full disk never leaves it half written: the
// data go to a temporary file in the same folder, which is synced and renamed over the
// target, and the folder is synced. An existing target keeps its permission bits; a
// symbolic link at the target is replaced by the file.
#pragma once

#include <cstddef>
#include <string>

namespace kavri {

enum class ReplaceResult {
    Ok,
    OpenFailed,   // the temporary file could not be created; nothing changed
    WriteFailed,  // writing, syncing or renaming failed; the target is unchanged
};

ReplaceResult replaceFileAtomically(const std::string& path, const void* data, size_t size,
                                    std::string* error = nullptr);

}  // namespace kavri
