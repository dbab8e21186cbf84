/*
 * Implements the replacement declared in the header. The buffer overload wraps its bytes in a
 * writer that retries short and interrupted writes; the callback overload does the work. It
 * records the folder, reads the existing target's mode and owner when asked, and creates a
 * uniquely named hidden temporary beside it. Write, chmod, chown, fsync, close and rename then run
 * in that order through a step helper, so a test hook can fail any one of them with EIO. A failure
 * up to the rename unlinks the temporary and reports that step and its errno; after the rename
 * only a failed folder sync is reported.
 */
#include "sim_env/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace kavri {

namespace {

// A bare name gives ".", a file at the root gives "/", and anything else gives the text before the
// last slash, so "a/b/c" gives "a/b".
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Eight random name characters; reseeded after a fork so parent and child draw apart.
std::string randomSuffix()
{
    // The array holds 62 letters and digits plus the terminating NUL, so sizeof is 63 and the last
    // valid index, 61, is sizeof - 2.
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Each thread has its own generator, so no lock is needed. seededIn records the process that
    // seeded it, because a forked child inherits the generator's state.
    thread_local std::mt19937_64 random{std::random_device{}()};
    thread_local pid_t seededIn = ::getpid();
    if (seededIn != ::getpid()) {
        random.seed(std::random_device{}());
        seededIn = ::getpid();
    }
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    std::string suffix(8, 'x');
    for (char& c : suffix) c = kChars[pick(random)];
    return suffix;
}

// Creates a new file beside path with a name nobody else holds. O_EXCL|O_NOFOLLOW: a leftover
// or planted file or link at the name is never written through.
int createTemporaryBeside(const std::string& path, mode_t mode, std::string& temporary)
{
    // The folder prefix keeps its slash, so "dir/cfg" becomes "dir/.cfg.tmp" plus eight random
    // characters.
    const size_t slash = path.rfind('/');
    const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only a name collision (EEXIST) tries a new name, up to 100 times. Any other error returns -1
    // with errno set by open, and running out of attempts leaves errno at EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = prefix + "." + name + ".tmp" + randomSuffix();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The loop is needed because write may store fewer bytes than asked. EINTR retries; any other
// error returns false with errno as write left it.
bool writeAll(int fd, const unsigned char* bytes, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Runs one step: false when the test hook fails it (errno EIO) or the call itself fails.
template <typename Call>
bool step(const AtomicFileOptions& options, AtomicFileStep which, Call call)
{
    // The hook is asked before the call, so an injected fault skips the real call entirely.
    if (options.injectFault && options.injectFault(which)) {
        errno = EIO;
        return false;
    }
    return call();
}

}  // namespace

// The lambda captures the pointer and size, so data must stay valid only for the duration of this
// call.
AtomicFileResult writeFileAtomically(const std::string& path, const void* data, size_t size,
                                     const AtomicFileOptions& options)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    return writeFileAtomically(
        path, [bytes, size](int fd) { return writeAll(fd, bytes, size); }, options);
}

AtomicFileResult writeFileAtomically(const std::string& path, const std::function<bool(int fd)>& writeContent,
                                     const AtomicFileOptions& options)
{
    AtomicFileResult result;
    result.folder = folderOf(path);
    // failAt copies errno at the moment it is called, so each caller restores errno first; the
    // result is returned by value.
    auto failAt = [&result](AtomicFileStep which) {
        result.failedStep = which;
        result.error = errno;
        return result;
    };
    // An empty path is reported as a Create failure with EINVAL.
    if (path.empty()) {
        errno = EINVAL;
        return failAt(AtomicFileStep::Create);
    }

    // stat follows links, so a link to a regular file passes on the linked file's mode and owner,
    // while the link itself is what gets replaced.
    struct stat existing {};
    const bool keepExisting = (options.keepExistingMode || options.keepExistingOwner) &&
                              ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    // The mode given to open is reduced by the umask; only the fchmod below sets exact bits.
    const int fd = createTemporaryBeside(path, options.mode, result.temporaryPath);
    if (fd < 0) return failAt(AtomicFileStep::Create);

    const bool keepMode = keepExisting && options.keepExistingMode;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits.
    const mode_t newMode = keepMode ? (existing.st_mode & 07777) : options.mode;

    // From here a failure closes and removes the temporary, so the target stays as it was.
    AtomicFileStep failed = AtomicFileStep::None;
    // Chmod runs only for a kept or exact mode, otherwise the umask-reduced mode from open stands.
    // Chown runs only when an existing regular file was found and its owner is to be kept.
    if (!step(options, AtomicFileStep::Write, [&] { return writeContent(fd); })) {
        failed = AtomicFileStep::Write;
    } else if ((keepMode || options.exactMode) &&
               !step(options, AtomicFileStep::Chmod, [&] { return ::fchmod(fd, newMode) == 0; })) {
        failed = AtomicFileStep::Chmod;
    } else if (keepExisting && options.keepExistingOwner && !step(options, AtomicFileStep::Chown, [&] {
                   return ::fchown(fd, existing.st_uid, existing.st_gid) == 0;
               })) {
        failed = AtomicFileStep::Chown;
    } else if (!step(options, AtomicFileStep::Fsync, [&] { return ::fsync(fd) == 0; })) {
        failed = AtomicFileStep::Fsync;
    }
    if (failed != AtomicFileStep::None) {
        // errno is saved because close and unlink may overwrite it before failAt reads it.
        const int saved = errno;
        ::close(fd);
        ::unlink(result.temporaryPath.c_str());
        errno = saved;
        return failAt(failed);
    }
    // The descriptor is closed whatever the hook says; a failed close may have lost data.
    const bool closed = ::close(fd) == 0;
    // The Close hook is consulted after the real close, so an injected Close fault still never
    // leaks the descriptor.
    if (!step(options, AtomicFileStep::Close, [closed] { return closed; }))
        failed = AtomicFileStep::Close;
    else if (!step(options, AtomicFileStep::Rename,
                   [&] { return ::rename(result.temporaryPath.c_str(), path.c_str()) == 0; }))
        failed = AtomicFileStep::Rename;
    // The descriptor is already closed here, so only the temporary name needs removing.
    if (failed != AtomicFileStep::None) {
        const int saved = errno;
        ::unlink(result.temporaryPath.c_str());
        errno = saved;
        return failAt(failed);
    }

    // The rename is durable only once the folder is synced.
    int folderFd = -1;
    // A folder that cannot be opened returns the result untouched: failedStep None, error 0.
    if (!step(options, AtomicFileStep::FolderOpen, [&] {
            folderFd = ::open(result.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            return folderFd >= 0;
        }))
        return result;
    const bool synced = step(options, AtomicFileStep::FolderFsync, [folderFd] { return ::fsync(folderFd) == 0; });
    // errno is saved across close so that failAt records the fsync error rather than one from
    // close.
    const int saved = errno;
    ::close(folderFd);
    errno = saved;
    if (!synced) return failAt(AtomicFileStep::FolderFsync);
    return result;
}

}  // namespace kavri
