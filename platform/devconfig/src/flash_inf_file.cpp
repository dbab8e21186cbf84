// flash.inf on disk: reading, the atomic replace and the locked read-merge-write.
#include "devconfig/flash_inf.h"

#include "sim_env/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace devconfig {

namespace {

constexpr size_t kMaxPath = 4095;
// What the temporary name adds to the target path: ".", ".tmp" and eight random characters.
constexpr size_t kTempNameExtra = 13;
constexpr auto kLockRetry = std::chrono::milliseconds(2);

std::string errorText(int err)
{
    return std::strerror(err);
}

int fail(std::string* why, const std::string& reason, int err)
{
    if (why) *why = reason;
    return -err;
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Reads at most kFlashInfMaxFileSize bytes of a file.
int readBounded(const std::string& path, std::string& text, std::string* why)
{
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int err = errno;
        return fail(why, "Failed to open " + path + " configuration file: " + errorText(err), err);
    }
    char chunk[4096];
    text.clear();
    while (text.size() < kFlashInfMaxFileSize) {
        const ssize_t n = ::read(fd.get(), chunk, std::min(sizeof chunk, kFlashInfMaxFileSize - text.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            return fail(why, "Failed to read " + path + ": " + errorText(err), err);
        }
        if (n == 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    return 1;
}

// Exclusive flock on the side lock file, held until `lock` is closed. Waits a
// bounded time so a stuck writer shows up as an error, never as a hang.
int lockSideFile(const std::string& lockPath, Descriptor& lock, std::string* why)
{
    lock.reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.get() < 0) {
        const int err = errno;
        return fail(why, "cannot open lock file " + lockPath + ": " + errorText(err), err);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFlashInfLockWaitMs);
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK) return fail(why, "cannot lock " + lockPath + ": " + errorText(err), err);
        if (std::chrono::steady_clock::now() >= deadline)
            return fail(why, lockPath + " is held by another writer", EWOULDBLOCK);
        std::this_thread::sleep_for(kLockRetry);
    }
    return 1;
}

}  // namespace

int readFlashInf(const std::string& path, FlashInfTable& table, std::string* why, size_t* malformed)
{
    table = emptyFlashInf();
    std::string text;
    const int result = readBounded(path, text, why);
    if (result < 0) return result;
    const size_t skipped = parseFlashInf(text, table);
    if (malformed) *malformed = skipped;
    return 1;
}

int writeFlashInf(const std::string& path, const FlashInfTable& table, std::string* why)
{
    std::string text;
    if (!formatFlashInf(table, text, why)) return -EINVAL;

    // The length check is on the name the temporary file gets beside the target.
    if (path.size() + kTempNameExtra > kMaxPath) return fail(why, "temp path too long", ENAMETOOLONG);
    kavri::AtomicFileOptions options;
    options.mode = 0644;
    options.exactMode = true;
    const kavri::AtomicFileResult result = kavri::writeFileAtomically(path, text.data(), text.size(), options);
    // A folder sync that fails leaves a correct file and is ignored.
    if (result.replaced()) return 1;

    const std::string& temp = result.temporaryPath;
    std::string reason;
    switch (result.failedStep) {
    case kavri::AtomicFileStep::Create:
        reason = "mkstemp(" + temp + ") failed: ";
        break;
    case kavri::AtomicFileStep::Write:
        reason = "write failed: ";
        break;
    case kavri::AtomicFileStep::Fsync:
        reason = "fsync(temp) failed: ";
        break;
    case kavri::AtomicFileStep::Chmod:
        reason = "fchmod(0644) failed: ";
        break;
    case kavri::AtomicFileStep::Close:
        reason = "fclose(temp) failed: ";
        break;
    default:
        reason = "rename(" + temp + " -> " + path + ") failed: ";
        break;
    }
    return fail(why, reason + errorText(result.error), result.error);
}

std::string flashInfLockPath(const std::string& path)
{
    return path + ".lock";
}

int updateFlashInf(const std::string& path, const std::function<bool(FlashInfTable&)>& change, FlashInfTable* result,
                   std::string* why)
{
    Descriptor lock;
    int status = lockSideFile(flashInfLockPath(path), lock, why);
    if (status < 0) return status;

    FlashInfTable table = emptyFlashInf();
    std::string reason;
    status = readFlashInf(path, table, &reason);
    // A file that does not exist yet starts empty; any other read failure must not be
    // taken for an empty file, or the write would wipe it.
    if (status < 0 && status != -ENOENT) return fail(why, reason, -status);
    if (status < 0) table = emptyFlashInf();

    FlashInfTable edited = table;
    if (!change(edited)) {
        if (result) *result = table;
        return 0;
    }
    status = writeFlashInf(path, edited, why);
    if (status < 0) return status;
    if (result) *result = edited;
    return 1;
}

}  // namespace devconfig
