/*
 * Carries out atomic replacement, read-merge-write and the sweeping of leftover temporaries. Every
 * replacement runs openPending (stat the target, create the temporary), then the content write,
 * then finishPending (mode, owner, fsync, close, rename, folder sync). replaceFile and updateFile
 * wrap this in an optional side lock, held in a local UniqueFd until they return.
 * StreamingReplacement spreads the same steps over begin, write and commit. Each call goes through
 * step(), so an injected errno fails it like the real call. Any failure before the rename unlinks
 * the temporary and keeps that step's errno.
 */
#include "posix/atomic_file.h"

#include "posix/files.h"
#include "posix/full_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <thread>

namespace kavri {

namespace detail {

// A temporary, and what the finishing steps need to know about the file it replaces.
struct PendingReplacement {
    UniqueFd fd;
    // openPending fills these. setMode is true when the existing mode is kept, or when exactMode
    // asks for an fchmod that ignores the umask. owner and group are copied from the stat even
    // when setOwner is false.
    bool setMode = false;
    mode_t mode = 0;
    bool setOwner = false;
    uid_t owner = 0;
    gid_t group = 0;
};

}  // namespace detail

namespace {

using Pending = detail::PendingReplacement;

// This is the pause between non-blocking flock attempts, so the 5000 ms default wait allows up to
// about 2500 tries.
constexpr auto kLockRetry = std::chrono::milliseconds(2);

// A temporary is named ".<name>" + kTemporaryMark + kSuffixLength characters of kChars.
constexpr char kTemporaryMark[] = ".tmp";
constexpr size_t kSuffixLength = 8;
constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// The count is 1 for the leading '.', 4 for ".tmp" (sizeof counts its terminator, hence the -1)
// and 8 random characters, giving 13.
static_assert(1 + sizeof kTemporaryMark - 1 + kSuffixLength == kTemporaryNameExtra,
              "the header's count of the characters a temporary adds");

// Random name characters; reseeded after a fork so parent and child draw apart.
std::string randomSuffix()
{
    // The generator is thread_local, so threads never share one. The pid check catches a fork,
    // after which the child would otherwise repeat the parent's sequence.
    thread_local std::mt19937_64 random{std::random_device{}()};
    thread_local pid_t seededIn = ::getpid();
    if (seededIn != ::getpid()) {
        random.seed(std::random_device{}());
        seededIn = ::getpid();
    }
    // sizeof kChars is 63 including the terminator, so the indices run 0 to 61 over the 62 letters
    // and digits.
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    std::string suffix(kSuffixLength, 'x');
    for (char& c : suffix) c = kChars[pick(random)];
    return suffix;
}

// Creates a new file beside path with a name nobody else holds.
UniqueFd createTemporaryBeside(const std::string& path, mode_t mode, std::string& temporary)
{
    const size_t slash = path.rfind('/');
    const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only a name collision (EEXIST) draws a new suffix, and any other open failure returns at
    // once with its errno. After 100 collisions the result is invalid and errno is the last
    // EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = prefix + "." + name + kTemporaryMark + randomSuffix();
        UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd || errno != EEXIST) return fd;
    }
    return UniqueFd();
}

// Opens the fixed temporary a caller named, never through a link.
UniqueFd openFixedTemporary(const std::string& fixed, mode_t mode, std::string& temporary)
{
    temporary = fixed;
    // O_TRUNC empties a partial file left by an earlier run. openRegular refuses anything that is
    // not a regular file, and O_NOFOLLOW refuses a link.
    return openRegular(fixed, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, mode);
}

// Runs one step: false (errno set) when the fault hook fails it or the call itself fails.
template <typename Call>
bool step(const ReplaceOptions& options, FileStep which, Call call)
{
    if (options.injectFault) {
        // A zero from the hook lets the real call run.
        if (const int injected = options.injectFault(which)) {
            errno = injected;
            return false;
        }
    }
    return call();
}

FileResult& failAt(FileResult& result, FileStep which)
{
    result.failedStep = which;
    result.error = errno;
    return result;
}

FileResult takeLock(const std::string& lockPath, std::chrono::milliseconds wait, UniqueFd& held,
                    const ReplaceOptions& options)
{
    FileResult result;
    result.lockPath = lockPath;
    if (!step(options, FileStep::LockOpen, [&] {
            // The lock file is created when missing, and O_NOFOLLOW refuses a link at the lock
            // path.
            held.reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
            return held.valid();
        }))
        return failAt(result, FileStep::LockOpen);
    // Bounded, so a stuck holder shows up as an error, never as a hang.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // The hook wraps the whole retry loop. EINTR retries at once, EWOULDBLOCK retries every
    // kLockRetry until the deadline, and any other error fails immediately.
    const bool locked = step(options, FileStep::Lock, [&] {
        while (::flock(held.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(kLockRetry);
        }
        return true;
    });
    if (!locked) {
        failAt(result, FileStep::Lock);
        // held is invalid after any failure, so no descriptor without the lock is handed back.
        held.reset();
    }
    return result;
}

// Removes the temporary after a failed step, keeping that step's errno.
FileResult& abandon(Pending& pending, FileResult& result, FileStep failed)
{
    // errno is saved because closing the descriptor and unlinking can change it.
    const int saved = errno;
    pending.fd.reset();
    ::unlink(result.temporaryPath.c_str());
    errno = saved;
    return failAt(result, failed);
}

// Creates the temporary of a replacement of path.
bool openPending(const std::string& path, const ReplaceOptions& options, Pending& pending, FileResult& result)
{
    result.path = path;
    result.folder = folderOf(path);
    // An empty path is refused as Create with EINVAL before anything is created.
    if (path.empty()) {
        errno = EINVAL;
        failAt(result, FileStep::Create);
        return false;
    }
    struct stat existing {};
    // The target is read before the temporary exists. Only a regular file passes on its mode or
    // owner, so a missing target falls back to options.mode and no chown.
    const bool keepExisting = (options.keepExistingMode || options.keepExistingOwner) &&
                              ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (!step(options, FileStep::Create, [&] {
            pending.fd = options.temporaryPath.empty()
                             ? createTemporaryBeside(path, options.mode, result.temporaryPath)
                             : openFixedTemporary(options.temporaryPath, options.mode, result.temporaryPath);
            return pending.fd.valid();
        })) {
        failAt(result, FileStep::Create);
        return false;
    }
    const bool keepMode = keepExisting && options.keepExistingMode;
    pending.setMode = keepMode || options.exactMode;
    // The & 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
    pending.mode = keepMode ? (existing.st_mode & 07777) : options.mode;
    pending.setOwner = keepExisting && options.keepExistingOwner;
    pending.owner = existing.st_uid;
    pending.group = existing.st_gid;
    return true;
}

// The steps after the content: mode, owner, sync, close, rename, folder sync. Before the
// rename a failure removes the temporary, so the target stays as it was.
FileResult finishPending(Pending& pending, const ReplaceOptions& options, FileResult result)
{
    FileStep failed = FileStep::None;
    if (pending.setMode &&
        !step(options, FileStep::Chmod, [&] { return ::fchmod(pending.fd.get(), pending.mode) == 0; })) {
        failed = FileStep::Chmod;
    } else if (pending.setOwner && !step(options, FileStep::Chown, [&] {
                   return ::fchown(pending.fd.get(), pending.owner, pending.group) == 0;
               })) {
        failed = FileStep::Chown;
    } else if (!step(options, FileStep::Fsync, [&] { return ::fsync(pending.fd.get()) == 0; })) {
        failed = FileStep::Fsync;
    } else {
        // The descriptor is closed whatever the hook says; a failed close may have lost data.
        const bool closed = pending.fd.close();
        // With no hook, the step answers the real close result, so a failed close fails the
        // replacement before the rename.
        if (!step(options, FileStep::Close, [closed] { return closed; }))
            failed = FileStep::Close;
        else if (!step(options, FileStep::Rename,
                       [&] { return ::rename(result.temporaryPath.c_str(), result.path.c_str()) == 0; }))
            failed = FileStep::Rename;
    }
    // The target is still untouched at this point, and abandon removes the temporary.
    if (failed != FileStep::None) return abandon(pending, result, failed);
    // From here the new file is in place, and later failures leave written true.
    result.written = true;

    // The rename is durable only once the folder is synced.
    UniqueFd folder;
    if (!step(options, FileStep::FolderOpen, [&] {
            folder.reset(::open(result.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            return folder.valid();
        }))
        return result;
    if (!step(options, FileStep::FolderFsync, [&] { return ::fsync(folder.get()) == 0; }))
        return failAt(result, FileStep::FolderFsync);
    return result;
}

// The replacement itself, with the lock (if any) already held.
FileResult replaceUnlocked(const std::string& path, const std::function<bool(int fd)>& writeContent,
                           const ReplaceOptions& options, FileResult result)
{
    Pending pending;
    if (!openPending(path, options, pending, result)) return result;
    if (!step(options, FileStep::Write, [&] { return writeContent(pending.fd.get()); }))
        return abandon(pending, result, FileStep::Write);
    // result arrives by value with path and lockPath already set, so both appear in what is
    // returned.
    return finishPending(pending, options, result);
}

// Takes options.lockPath when set; false with the failure in result.
bool lockWhenAsked(const std::string& path, const ReplaceOptions& options, UniqueFd& lock, FileResult& result)
{
    // takeLock's result replaces result whole, and path is set afterwards so every outcome names
    // the file.
    if (!options.lockPath.empty()) result = takeLock(options.lockPath, options.lockWait, lock, options);
    result.path = path;
    return result.ok();
}

}  // namespace

FileResult lockSideFile(const std::string& lockPath, std::chrono::milliseconds wait, UniqueFd& held)
{
    return takeLock(lockPath, wait, held, ReplaceOptions{});
}

FileResult replaceFile(const std::string& path, const void* data, size_t size, const ReplaceOptions& options)
{
    // The lambda holds only the pointer and the size, so data must stay valid for this synchronous
    // call.
    const auto* bytes = static_cast<const unsigned char*>(data);
    return replaceFile(
        path, [bytes, size](int fd) { return writeFully(fd, bytes, size); }, options);
}

FileResult replaceFile(const std::string& path, const std::function<bool(int fd)>& writeContent,
                       const ReplaceOptions& options)
{
    UniqueFd lock;
    FileResult result;
    // lock lives in this frame, so the flock is held until the rename and the folder sync are
    // done.
    if (!lockWhenAsked(path, options, lock, result)) return result;
    return replaceUnlocked(path, writeContent, options, result);
}

FileResult updateFile(const std::string& path, size_t maxSize, const MergeFunction& merge,
                      const ReplaceOptions& options)
{
    UniqueFd lock;
    FileResult result;
    if (!lockWhenAsked(path, options, lock, result)) return result;

    std::string content;
    const FileResult read = readFile(path, content, maxSize);
    // A missing file starts empty; any other failure must not pass for one, or the write
    // would wipe the file.
    const bool existed = !(read.failedStep == FileStep::Open && read.error == ENOENT);
    if (existed && !read.ok()) {
        result.failedStep = read.failedStep;
        result.error = read.error;
        return result;
    }

    const int answer = merge(content, existed);
    if (answer < 0) {
        // A negated errno from merge becomes errno, e.g. -EINVAL is reported as EINVAL at step
        // Merge.
        errno = -answer;
        return failAt(result, FileStep::Merge);
    }
    // An answer of 0 gives ok() with written false and leaves the file as it is.
    if (answer == 0) return result;
    return replaceUnlocked(
        path, [&content](int fd) { return writeFully(fd, content.data(), content.size()); }, options, result);
}

std::string temporaryTargetName(const std::string& temporaryName)
{
    const size_t markLength = sizeof kTemporaryMark - 1;
    // "." + at least one character of the name + the mark + the suffix.
    if (temporaryName.size() < 2 + markLength + kSuffixLength || temporaryName[0] != '.') return {};
    if (temporaryName.find('/') != std::string::npos) return {};
    // The minimum is 14 characters: ".", one name character, ".tmp" and eight suffix characters.
    // E.g. ".cfg.tmpAbCd1234" has 16, so suffixStart is 8, markStart is 4 and the answer is "cfg".
    const size_t suffixStart = temporaryName.size() - kSuffixLength;
    const size_t markStart = suffixStart - markLength;
    if (temporaryName.compare(markStart, markLength, kTemporaryMark) != 0) return {};
    for (size_t i = suffixStart; i < temporaryName.size(); ++i) {
        const char c = temporaryName[i];
        // strchr also finds the terminator of kChars, so a zero byte needs its own test.
        if (c == '\0' || std::strchr(kChars, c) == nullptr) return {};
    }
    return temporaryName.substr(1, markStart - 1);
}

std::vector<std::string> removeTemporaries(const std::string& folder,
                                           const std::function<bool(const std::string& target)>& isTarget,
                                           std::vector<KeptTemporary>* kept)
{
    std::vector<std::string> removed;
    const UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd) return removed;
    // fdopendir takes ownership of its descriptor and closedir closes it. The listing therefore
    // gets a dup, and folderFd stays open for fstatat and unlinkat.
    const int listingFd = ::dup(folderFd.get());
    DIR* listing = listingFd >= 0 ? ::fdopendir(listingFd) : nullptr;
    if (listing == nullptr) {
        if (listingFd >= 0) ::close(listingFd);
        return removed;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        const std::string target = temporaryTargetName(name);
        // ".", ".." and any name too short or without the mark give an empty target and are
        // skipped.
        if (target.empty() || !isTarget(target)) continue;
        struct stat info {};
        // Judged and removed by name inside the folder: a link is seen as a link, not followed.
        if (::fstatat(folderFd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        // unlinkat with flags 0 removes only non-folders, and the fstatat above has already
        // limited this to regular files.
        if (::unlinkat(folderFd.get(), name.c_str(), 0) == 0)
            removed.push_back(name);
        else if (kept)
            kept->push_back({name, errno});
    }
    ::closedir(listing);
    return removed;
}

StreamingReplacement::StreamingReplacement() = default;

StreamingReplacement::~StreamingReplacement()
{
    // An uncommitted temporary is removed when the object goes.
    discard();
}

FileResult StreamingReplacement::begin(const std::string& path, const ReplaceOptions& options)
{
    // Any earlier temporary is removed first, so one object holds at most one.
    discard();
    // The options are copied, so the fault hook and the mode last until commit.
    m_options = options;
    m_result = FileResult{};
    auto pending = std::make_unique<Pending>();
    if (!openPending(path, m_options, *pending, m_result)) return m_result;
    // The pending replacement is stored only on success, so active() stays false after a failed
    // begin.
    m_pending = std::move(pending);
    return m_result;
}

bool StreamingReplacement::write(const void* data, size_t size)
{
    if (!m_pending) {
        errno = EBADF;
        return false;
    }
    if (step(m_options, FileStep::Write, [&] { return writeFully(m_pending->fd.get(), data, size); })) return true;
    // This removes the temporary and records Write in m_result, which a later commit answers.
    abandon(*m_pending, m_result, FileStep::Write);
    m_pending.reset();
    return false;
}

FileResult StreamingReplacement::commit()
{
    if (!m_pending) {
        // With nothing begun, or after a successful commit, the call fails at Write with EBADF. An
        // earlier failure is answered as it was.
        if (m_result.ok()) {
            errno = EBADF;
            failAt(m_result, FileStep::Write);
        }
        return m_result;
    }
    m_result = finishPending(*m_pending, m_options, m_result);
    // finishPending has renamed or removed the temporary, so there is nothing left to discard.
    m_pending.reset();
    return m_result;
}

void StreamingReplacement::discard()
{
    if (!m_pending) return;
    // The descriptor is closed before the unlink, and m_result is left as it was.
    m_pending->fd.reset();
    ::unlink(m_result.temporaryPath.c_str());
    m_pending.reset();
}

}  // namespace kavri
