// What a file operation of this library did: the step that failed, with its errno, and the
// names involved, so a caller can log its own text or use describe().
#pragma once

#include <string>

namespace kavri {

// The steps, in the order a locked read-merge-write takes them. Create, Write, Chmod, Chown,
// Fsync and Close act on the temporary file of a replacement.
enum class FileStep {
    None,
    LockOpen,  // open the side lock file
    Lock,      // flock it (EWOULDBLOCK: another holder kept it past the wait)
    Open,      // open the file to read it
    Read,
    Merge,  // the caller's merge refused the content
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

// "lock-open", "lock", "open", "read", "merge", "create", "write", "chmod", "chown", "fsync",
// "close", "rename", "folder-open", "folder-fsync" ("none" for None).
const char* fileStepName(FileStep step);

struct FileResult {
    FileStep failedStep = FileStep::None;
    int error = 0;  // errno of the failed step
    // A replacement: the new file is in place. True with failedStep None, and with
    // FolderFsync (the rename may not be durable yet).
    bool written = false;
    std::string path;           // the file read or replaced
    std::string temporaryPath;  // the temporary name used, or the last one tried
    std::string folder;         // the folder synced after the rename
    std::string lockPath;       // the side lock file, when one was taken

    bool ok() const { return failedStep == FileStep::None; }
    bool replaced() const { return written; }
    // "cannot sync /x/.cfg.tmpAbCd1234: Input/output error"; empty when ok().
    std::string describe() const;
};

}  // namespace kavri
