/*
 * Reads a whole buffer from a file, or replaces a file atomically, and writes one syslogMirror
 * line with the caller's prefix and priority when a step fails. A null name, or a null buffer with
 * a nonzero size, is reported as an open failure without touching the disk.
 */
#include "logged_file_io.h"

#include "host_utils/atomic_file.h"
#include "posix/full_io.h"
#include "posix/unique_fd.h"
#include "sim_env/sim_env.h"

#include <fcntl.h>
#include <unistd.h>

namespace kavri {

namespace {
const char* shown(const char* text)
{
    return text ? text : "(null)";
}
}  // namespace

bool readBufferLogged(const char* prefix, int priority, const char* filename, void* buffer, size_t size)
{
    // A missing name or buffer leaves -1 here, so it takes the same open-failure path as a name
    // that cannot be opened.
    const UniqueFd fd((filename && (buffer || size == 0)) ? ::open(filename, O_RDONLY | O_CLOEXEC) : -1);
    if (!fd) {
        syslogMirror(priority, "%sFailed to open %s file\n", prefix, shown(filename));
        return false;
    }
    // A shorter file fails, since reading 11 bytes from a 10-byte file gets fewer than 11.
    if (readFully(fd.get(), buffer, size) != static_cast<ssize_t>(size)) {
        syslogMirror(priority, "%sFailed to read buffer from file\n", prefix);
        return false;
    }
    return true;
}

bool saveBufferLogged(const char* prefix, int priority, const char* filename, const void* buffer, size_t size)
{
    const ReplaceResult result =
        (filename && (buffer || size == 0)) ? replaceFileAtomically(filename, buffer, size) : ReplaceResult::OpenFailed;
    if (result == ReplaceResult::OpenFailed)
        syslogMirror(priority, "%sFailed to open %s file\n", prefix, shown(filename));
    else if (result == ReplaceResult::WriteFailed)
        syslogMirror(priority, "%sFailed to write buffer to file\n", prefix);
    else if (result == ReplaceResult::FolderSyncFailed)  // the new content is in place
        syslogMirror(priority, "%sFolder of %s not synced\n", prefix, filename);
    // A failed folder sync still counts as saved, because the new bytes are already in place.
    return result == ReplaceResult::Ok || result == ReplaceResult::FolderSyncFailed;
}

}  // namespace kavri
