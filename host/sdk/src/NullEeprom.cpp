#include "NullEeprom.h"

#include "sim_env/atomic_file.h"
#include "sim_env/sim_env.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const NullEeprom::dir_path = "/home/kavri/orvak/config";
const char* const NullEeprom::filename = "flash.ini";

namespace {

// The path had to fit a 4096-byte buffer with its terminator.
constexpr size_t kPathBuffer = 4096;
// No emulated EEPROM is larger than 128 KiB; the bound keeps a stray file out of memory.
constexpr size_t kMaxImage = 1024 * 1024;

// The side lock, held while the descriptor is open.
class SideLock final {
public:
    explicit SideLock(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(m_fd);
            m_fd = -1;
            errno = error;
        }
    }
    ~SideLock()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    SideLock(const SideLock&) = delete;
    SideLock& operator=(const SideLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

const char* saveStepText(kavri::AtomicFileStep step)
{
    switch (step) {
    case kavri::AtomicFileStep::Create:
        return "NullEeprom fopen for write";
    case kavri::AtomicFileStep::Write:
        return "NullEeprom fwrite";
    case kavri::AtomicFileStep::Fsync:
        return "NullEeprom fsync";
    case kavri::AtomicFileStep::Close:
        return "NullEeprom fclose";
    default:
        return "NullEeprom rename";
    }
}

}  // namespace

NullEeprom::NullEeprom()
{
    std::string path = kavri::builtinPath(std::string(dir_path) + "/" + filename);
    if (path.size() < kPathBuffer) _fullpath = std::move(path);
}

bool NullEeprom::init()
{
    if (_fullpath.empty()) {
        std::fputs("NullEeprom: bad path\n", stderr);
        return false;
    }
    return _ensure_directory() && _load_file();
}

bool NullEeprom::_ensure_directory() const
{
    const size_t slash = _fullpath.rfind('/');
    if (slash == std::string::npos) return false;
    const std::string folder = slash == 0 ? "/" : _fullpath.substr(0, slash);
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        std::fprintf(stderr, "NullEeprom: %s exists but not a directory\n", folder.c_str());
        return false;
    }
    if (!kavri::makeDirectories(folder)) {
        std::perror("NullEeprom mkdir");
        return false;
    }
    return true;
}

bool NullEeprom::_load_file()
{
    // O_NONBLOCK: a FIFO at the path must not hang the caller.
    const int fd = ::open(_fullpath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            std::perror("NullEeprom fopen");
            return false;
        }
        _storage.clear();
        return true;
    }
    struct stat info {};
    const bool statted = ::fstat(fd, &info) == 0;
    if (!statted || !S_ISREG(info.st_mode)) {
        if (statted) errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        std::perror(statted ? "NullEeprom fopen" : "NullEeprom fseek");
        ::close(fd);
        return false;
    }
    const auto fileSize = static_cast<uint64_t>(info.st_size);
    std::vector<uint8_t> loaded;
    try {
        if (fileSize > kMaxImage) throw std::bad_alloc();
        loaded.resize(static_cast<size_t>(fileSize));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "NullEeprom malloc %ld failed\n", static_cast<long>(info.st_size));
        ::close(fd);
        return false;
    }
    size_t filled = 0;
    while (filled < loaded.size()) {
        const ssize_t got = ::read(fd, loaded.data() + filled, loaded.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;  // the file shrank under us
            std::perror("NullEeprom fread");
            ::close(fd);
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    ::close(fd);
    _storage = std::move(loaded);
    return true;
}

bool NullEeprom::read(uint32_t offset, uint8_t* buffer, size_t length) const
{
    if (!buffer) return false;
    if (offset > _storage.size() || length > _storage.size() - offset) {
        std::fprintf(stderr, "NullEeprom::read OOB %u+%zu > %zu\n", offset, length, _storage.size());
        return false;
    }
    if (length > 0) std::memcpy(buffer, _storage.data() + offset, length);
    return true;
}

bool NullEeprom::write(uint32_t offset, const uint8_t* data, size_t length)
{
    if (!data) return false;
    const uint64_t end = uint64_t(offset) + length;
    if (end > _storage.size()) {
        try {
            if (end > kMaxImage) throw std::bad_alloc();
            _storage.resize(static_cast<size_t>(end), 0);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "NullEeprom::write OOM resizing to %zu\n",
                         static_cast<size_t>(end > SIZE_MAX ? SIZE_MAX : end));
            return false;
        }
    }
    if (length > 0) std::memcpy(_storage.data() + offset, data, length);
    return _save_file();
}

size_t NullEeprom::size() const
{
    return _storage.size();
}

bool NullEeprom::_save_file() const
{
    if (_fullpath.empty()) {
        std::fputs("NullEeprom: bad path\n", stderr);
        return false;
    }
    const SideLock lock(_fullpath + ".lock");
    if (!lock.held()) {
        std::perror("NullEeprom flock(LOCK_EX)");
        return false;
    }
    kavri::AtomicFileOptions options;
    options.keepExistingMode = true;
    const kavri::AtomicFileResult result =
        kavri::writeFileAtomically(_fullpath, _storage.data(), _storage.size(), options);
    // A folder that could not be synced still holds the new file.
    if (result.replaced()) return true;
    errno = result.error;
    std::perror(saveStepText(result.failedStep));
    return false;
}
