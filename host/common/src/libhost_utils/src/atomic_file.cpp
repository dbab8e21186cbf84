#include "host_utils/atomic_file.h"

#include "host_utils/file_io.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavri {

namespace {

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name no other writer (thread or process) of the same file uses at the same time.
std::string temporaryNameFor(const std::string& path)
{
    static std::atomic<unsigned> counter{0};
    return path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
}

void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

ReplaceResult fail(ReplaceResult result, const std::string& what, std::string* error)
{
    if (error)
        *error = what + ": " + std::strerror(errno);
    return result;
}

}  // namespace

ReplaceResult replaceFileAtomically(const std::string& path, const void* data, size_t size, std::string* error)
{
    if (path.empty()) {
        errno = EINVAL;
        return fail(ReplaceResult::OpenFailed, "empty path", error);
    }
    const std::string temporary = temporaryNameFor(path);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(ReplaceResult::OpenFailed, "cannot create " + temporary, error);

    // Empty `failed` means every step so far succeeded.
    std::string failed;
    struct stat old {};
    const bool keepMode = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (!writeFully(fd, data, size))
        failed = "cannot write " + temporary;
    else if (keepMode && ::fchmod(fd, old.st_mode & 07777) != 0)
        failed = "cannot set the mode of " + temporary;
    else if (::fsync(fd) != 0)
        failed = "cannot sync " + temporary;
    if (::close(fd) != 0 && failed.empty())
        failed = "cannot close " + temporary;
    if (failed.empty() && ::rename(temporary.c_str(), path.c_str()) != 0)
        failed = "cannot rename " + temporary + " to " + path;
    if (!failed.empty()) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        return fail(ReplaceResult::WriteFailed, failed, error);
    }
    syncFolder(folderOf(path));
    return ReplaceResult::Ok;
}

}  // namespace kavri
