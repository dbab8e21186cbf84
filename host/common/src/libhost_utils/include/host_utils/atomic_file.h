// The host's file replacement (posix/atomic_file.h): a crash or a full disk never leaves
// the file half written. An existing target keeps its permission bits; a symbolic link at
// the target is replaced by the file. `error` receives what failed, e.g.
// "cannot write /x/.setup.json.tmpAbCd1234: No space left on device".
//
// In simulation KAVRI_SIM_FAIL="replace:<step>[:<call>[:<errno>]]" fails a replacement at a
// step as if its call had (sim_env/sim_fail.h; the steps of posix/file_result.h: create, write,
// chmod, fsync, close, rename, folder-open, folder-fsync; EIO by default).
#pragma once

#include <cstddef>
#include <string>

namespace kavri {

enum class ReplaceResult {
    Ok,
    OpenFailed,        // the temporary file could not be created; nothing changed
    WriteFailed,       // writing, syncing or renaming failed; the target is unchanged
    FolderSyncFailed,  // the new file is in place, but a crash may still bring back the old one
};

ReplaceResult replaceFileAtomically(const std::string& path, const void* data, size_t size,
                                    std::string* error = nullptr);

}  // namespace kavri
