// Replacing a whole file so that a crash, a full disk or a concurrent writer never leaves
// it half written: the data go to a new temporary file with a unique name in the target's
// folder (".<name>.tmp<random>", so listings that skip hidden names never show it), which
// is written, synced, closed and renamed over the target; then the folder is synced. The
// rename replaces whatever sits at the target, a symbolic link included, without following it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace kavri {

// The steps of a replacement, in order. Create, Chmod and Chown happen on the temporary file.
enum class AtomicFileStep {
    None,
    Create,
    Write,
    Chmod,
    Chown,
    Fsync,
    Close,
    Rename,
    FolderOpen,
    FolderFsync
};

struct AtomicFileOptions {
    // Permission bits of the new file, less the umask unless exactMode is set.
    mode_t mode = 0666;
    bool exactMode = false;
    // A regular file at the target passes on its permission bits (instead of mode) and,
    // with keepExistingOwner, its owner and group.
    bool keepExistingMode = false;
    bool keepExistingOwner = false;
    // Fault injection for tests: answering true makes that step fail as if its call had failed.
    std::function<bool(AtomicFileStep)> injectFault;
};

struct AtomicFileResult {
    // None: the new file is in place and the folder synced (or the folder could not be opened,
    // which some file systems refuse). FolderFsync: the new file is in place but the rename
    // may not be durable yet. Any other step: the target is untouched and no temporary is left.
    AtomicFileStep failedStep = AtomicFileStep::None;
    int error = 0;              // errno of the failed step (EIO for an injected fault)
    std::string temporaryPath;  // the temporary name used, or the last one tried
    std::string folder;         // the folder that is synced

    bool ok() const { return failedStep == AtomicFileStep::None; }
    bool replaced() const { return ok() || failedStep == AtomicFileStep::FolderFsync; }
};

// Replaces path with size bytes of data.
AtomicFileResult writeFileAtomically(const std::string& path, const void* data, size_t size,
                                     const AtomicFileOptions& options = {});

// Replaces path with what writeContent writes to the descriptor it is given; it answers
// false (errno set) when writing failed.
AtomicFileResult writeFileAtomically(const std::string& path, const std::function<bool(int fd)>& writeContent,
                                     const AtomicFileOptions& options = {});

}  // namespace kavri
