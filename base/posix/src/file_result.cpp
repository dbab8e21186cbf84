/*
 * Turns a failed step of a file operation into readable text. fileStepName gives each FileStep a
 * short fixed name, and FileResult::describe builds a sentence naming the path that step worked
 * on, followed by the system message for the saved errno. The lock steps name lockPath, and open,
 * read and merge name the target path. The steps from create to rename name the temporary file,
 * with rename naming both, and the folder steps name folder.
 */
#include "posix/file_result.h"

#include <cerrno>
#include <cstring>

namespace kavri {

const char* fileStepName(FileStep step)
{
    switch (step) {
    case FileStep::None:
        return "none";
    case FileStep::LockOpen:
        return "lock-open";
    case FileStep::Lock:
        return "lock";
    case FileStep::Open:
        return "open";
    case FileStep::Read:
        return "read";
    case FileStep::Merge:
        return "merge";
    case FileStep::Create:
        return "create";
    case FileStep::Write:
        return "write";
    case FileStep::Chmod:
        return "chmod";
    case FileStep::Chown:
        return "chown";
    case FileStep::Fsync:
        return "fsync";
    case FileStep::Close:
        return "close";
    case FileStep::Rename:
        return "rename";
    case FileStep::FolderOpen:
        return "folder-open";
    case FileStep::FolderFsync:
        return "folder-fsync";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return "unknown";
}

std::string FileResult::describe() const
{
    std::string what;
    switch (failedStep) {
    case FileStep::None:
        // No failed step means success, so the description is empty instead of ending in an error
        // text.
        return {};
    case FileStep::LockOpen:
        what = "cannot open lock file " + lockPath;
        break;
    case FileStep::Lock:
        // EWOULDBLOCK means another holder kept the lock and a non-waiting attempt gave up, which
        // is worded apart from any other locking error.
        what = error == EWOULDBLOCK ? lockPath + " is held by another writer" : "cannot lock " + lockPath;
        break;
    case FileStep::Open:
        what = "cannot open " + path;
        break;
    case FileStep::Read:
        what = "cannot read " + path;
        break;
    case FileStep::Merge:
        what = "cannot merge the change into " + path;
        break;
    case FileStep::Create:
        what = "cannot create " + temporaryPath;
        break;
    case FileStep::Write:
        what = "cannot write " + temporaryPath;
        break;
    case FileStep::Chmod:
        what = "cannot set the mode of " + temporaryPath;
        break;
    case FileStep::Chown:
        what = "cannot set the owner of " + temporaryPath;
        break;
    case FileStep::Fsync:
        what = "cannot sync " + temporaryPath;
        break;
    case FileStep::Close:
        what = "cannot close " + temporaryPath;
        break;
    case FileStep::Rename:
        what = "cannot rename " + temporaryPath + " to " + path;
        break;
    case FileStep::FolderOpen:
        what = "cannot open the folder " + folder;
        break;
    case FileStep::FolderFsync:
        what = "cannot sync the folder " + folder;
        break;
    }
    // The error text comes from the errno stored in the result; a Fsync failure with EIO gives
    // "cannot sync <temporary>: Input/output error".
    return what + ": " + std::strerror(error);
}

}  // namespace kavri
