/*
 * Small file helpers built on UniqueFd and the full_io loops: taking a path's folder, creating a
 * chain of folders, reading a file up to a size bound and appending a whole text in one write.
 * Failures come back as a FileResult whose failedStep and error name the step and its errno,
 * filled in by the local failed helper.
 */
#include "posix/files.h"

#include "posix/full_io.h"
#include "posix/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kavri {

namespace {

// Must run right after the failing call, before anything else can change errno.
FileResult failed(FileResult result, FileStep step)
{
    result.failedStep = step;
    result.error = errno;
    return result;
}

}  // namespace

std::string folderOf(const std::string& path)
{
    // "a/b/c" gives "a/b", "/etc" gives "/", and a bare "name" gives ".".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool makeDirectories(const std::string& path)
{
    if (path.empty()) return false;
    size_t start = 0;
    // Creates each prefix that ends before a slash, then the whole path; "a/b" makes "a" then
    // "a/b". A leading slash gives an empty prefix, which is skipped, and an entry that already
    // exists is not an error.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string partial = path.substr(0, slash);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
        start = slash + 1;
    }
    // EEXIST also comes back when the name is a regular file, so the final stat confirms that the
    // path really is a directory.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FileResult readFile(const std::string& path, std::string& content, size_t maxSize, int extraFlags)
{
    FileResult result;
    result.path = path;
    content.clear();
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | extraFlags));
    if (!fd) return failed(result, FileStep::Open);
    char chunk[4096];
    // At most maxSize bytes are read, and a longer file is cut short without an error. readFully
    // returns fewer bytes than asked only at end of file, so a short chunk ends the loop.
    while (content.size() < maxSize) {
        const size_t wanted = std::min(sizeof chunk, maxSize - content.size());
        const ssize_t got = readFully(fd.get(), chunk, wanted);
        if (got < 0) return failed(result, FileStep::Read);
        content.append(chunk, static_cast<size_t>(got));
        if (static_cast<size_t>(got) < wanted) break;  // end of the file
    }
    return result;
}

FileResult appendWhole(const std::string& path, const std::string& text, mode_t mode)
{
    FileResult result;
    result.path = path;
    const UniqueFd fd = openRegular(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, mode);
    if (!fd) return failed(result, FileStep::Open);
    // One write: a second one could land after another writer's line.
    const ssize_t written = ::write(fd.get(), text.data(), text.size());
    if (written != static_cast<ssize_t>(text.size())) {
        // A short write has no errno of its own, so EIO is set for the caller.
        if (written >= 0) errno = EIO;
        return failed(result, FileStep::Write);
    }
    return result;
}

}  // namespace kavri
