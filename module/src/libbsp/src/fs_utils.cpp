#include "fs_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <random>

#include "bsp_log.h"

namespace {

const char* const kLogSource = "fs_utils";

std::atomic<int> g_injectedFault{static_cast<int>(FSUtils::SaveStep::None)};

// True once when a test asked the save to fail at this step.
bool injected(FSUtils::SaveStep step) {
    int expected = static_cast<int>(step);
    return g_injectedFault.compare_exchange_strong(expected, static_cast<int>(FSUtils::SaveStep::None));
}

// Closes a descriptor once, whatever path leaves the scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes now and tells whether the close succeeded.
    bool close() {
        int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }
    void reset() { close(); }

private:
    int m_fd;
};

bool writeAll(int fd, const unsigned char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Reads up to length bytes; the count read (less at end of file), or -1 on an error.
ssize_t readAll(int fd, unsigned char* bytes, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::read(fd, bytes + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Folder holding path: the text before the last "/", "/" for a top-level file, "." without one.
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Creates a new temporary file beside path with a name nobody else holds; mode 0666 lets the
// umask give the process's default permissions.
int createTemporaryBeside(const std::string& path, std::string& tempPath) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);

    size_t slash = path.rfind('/');
    std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(8, 'x');
        for (char& c : suffix) c = kChars[pick(random)];
        tempPath = prefix + "." + name + ".tmp" + suffix;
        int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Regular file open for reading with its size, or a logged failure.
bool openRegularFile(const std::string& path, Descriptor& fd, off_t& size) {
    fd = Descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        BSP_LOG(LogLevel_ERROR, "Failed to open %s file\n", path.c_str());
        return false;
    }
    size = st.st_size;
    return true;
}

// The listing line of a folder entry, or nothing when the entry is not listed: hidden names,
// other suffixes, non-regular files, and files whose size cannot be read (with a warning).
std::optional<std::string> listingEntry(const std::string& folder, const char* name, const std::string& suffix) {
    if (name[0] == '.' || !FSUtils::has_suffix(name, suffix)) return std::nullopt;
    std::string full = folder + "/" + name;
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0) {
        BSP_LOG(LogLevel_WARN, "couldn't get %s size", full.c_str());
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    char size[32];
    std::snprintf(size, sizeof size, "%" PRIuMAX, static_cast<uintmax_t>(st.st_size));
    return std::string(name) + " \t" + size + " bytes,";
}

}  // namespace

FSUtils* FSUtils::getInstance() {
    static FSUtils instance;
    return &instance;
}

FSUtils::~FSUtils() { cleanup(); }

bool FSUtils::has_suffix(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::optional<std::string> FSUtils::get_next_file_with_suffix(const std::string& folder, const std::string& suffix,
                                                              bool restart) {
    if (restart) cleanup();
    if (!dir) {
        dir = ::opendir(folder.c_str());
        if (!dir) {
            std::perror("opendir");
            return std::nullopt;
        }
        folder_path = folder;
    }
    while (struct dirent* entry = ::readdir(dir)) {
        if (auto line = listingEntry(folder_path, entry->d_name, suffix)) return line;
    }
    cleanup();
    return std::nullopt;
}

std::optional<std::string> FSUtils::get_filesystem_info(const std::string& path) {
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0) {
        std::perror("statvfs");
        return std::nullopt;
    }
    unsigned long long total = static_cast<unsigned long long>(fs.f_blocks) * fs.f_frsize;
    unsigned long long free = static_cast<unsigned long long>(fs.f_bfree) * fs.f_frsize;
    char text[128];
    std::snprintf(text, sizeof text, "Total space: %llu bytes, Free space: %llu bytes", total, free);
    return std::string(text);
}

void FSUtils::cleanup() {
    if (dir) ::closedir(dir);
    dir = nullptr;
    folder_path.clear();
}

bool FSUtils::saveBufferToFile(const std::string& path, const void* bytes, uint32_t length) {
    if (!bytes || path.empty()) {
        BSP_LOG(LogLevel_ERROR, "saveBufferToFile: invalid argument\n");
        return false;
    }
    struct stat target {};
    const bool targetExists = ::stat(path.c_str(), &target) == 0;

    std::string tempPath;
    Descriptor fd(createTemporaryBeside(path, tempPath));
    if (!fd.valid()) {
        BSP_LOG(LogLevel_ERROR, "Failed to open %s for writing\n", tempPath.c_str());
        return false;
    }
    // From here every failure removes the temporary file, so the target stays as it was.
    auto fail = [&](const char* format) {
        fd.reset();
        ::unlink(tempPath.c_str());
        BSP_LOG(LogLevel_ERROR, format, tempPath.c_str());
        return false;
    };
    if (injected(SaveStep::Write) || !writeAll(fd.get(), static_cast<const unsigned char*>(bytes), length))
        return fail("Failed to write buffer to %s\n");
    if (targetExists) {
        if (injected(SaveStep::Chmod) || ::fchmod(fd.get(), target.st_mode & 07777) != 0)
            return fail("fchmod failed for %s\n");
        if (injected(SaveStep::Chown) || ::fchown(fd.get(), target.st_uid, target.st_gid) != 0)
            return fail("fchown failed for %s\n");
    }
    if (injected(SaveStep::Fsync) || ::fsync(fd.get()) != 0) return fail("fsync failed for %s\n");
    if (!fd.close() || injected(SaveStep::Close)) return fail("fclose failed for %s\n");

    if (injected(SaveStep::Rename) || ::rename(tempPath.c_str(), path.c_str()) != 0) {
        ::unlink(tempPath.c_str());
        BSP_LOG(LogLevel_ERROR, "Atomic rename failed from %s to %s\n", tempPath.c_str(), path.c_str());
        return false;
    }

    // The rename is durable only once the folder is synced.
    const std::string folder = folderOf(path);
    Descriptor folderFd(injected(SaveStep::FolderOpen) ? -1
                                                       : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.valid()) return true;
    if (injected(SaveStep::FolderFsync) || ::fsync(folderFd.get()) != 0) {
        BSP_LOG(LogLevel_ERROR, "fsync failed for directory %s\n", folder.c_str());
        return false;
    }
    return true;
}

uint32_t FSUtils::getFileLen(const std::string& path) {
    Descriptor fd;
    off_t size = 0;
    if (!openRegularFile(path, fd, size)) return 0;
    if (static_cast<uintmax_t>(size) > UINT32_MAX) {
        BSP_LOG(LogLevel_ERROR, "%s is too large (%jd bytes)\n", path.c_str(), static_cast<intmax_t>(size));
        return 0;
    }
    return static_cast<uint32_t>(size);
}

bool FSUtils::readBufferFromFile(const std::string& path, void* buffer, uint32_t size) {
    Descriptor fd;
    off_t fileLength = 0;
    if (!buffer || !openRegularFile(path, fd, fileLength)) return false;
    if (static_cast<uintmax_t>(fileLength) > size) {
        BSP_LOG(LogLevel_ERROR, "buffer too small (%u/%ju)\n", size, static_cast<uintmax_t>(fileLength));
        return false;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    const size_t expected = static_cast<size_t>(fileLength);
    if (readAll(fd.get(), bytes, expected) != static_cast<ssize_t>(expected)) {
        BSP_LOG(LogLevel_ERROR, "Failed to read buffer from file\n");
        return false;
    }
    // A file that grew since its length was taken is not read whole either.
    unsigned char extra = 0;
    if (readAll(fd.get(), &extra, 1) != 0) {
        BSP_LOG(LogLevel_ERROR, "Failed to read buffer from file\n");
        return false;
    }
    return true;
}

bool FSUtils::delete_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::vector<std::string> FSUtils::suffixFiles(const std::string& folder, const std::string& suffix, bool& ok) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    ok = listing != nullptr;
    if (!listing) {
        std::perror("opendir");
        return names;
    }
    while (struct dirent* entry = ::readdir(listing)) {
        if (listingEntry(folder, entry->d_name, suffix)) names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    return names;
}

bool FSUtils::delete_all_suffix_files(const std::string& folder, const std::string& suffix) {
    bool ok = false;
    // Names are gathered first so that removing never disturbs the folder scan.
    for (const std::string& name : suffixFiles(folder, suffix, ok)) {
        std::string path = folder + "/" + name;
        if (!delete_file(path)) {
            BSP_LOG(LogLevel_WARN, "Failed to delete %s\n", path.c_str());
            ok = false;
        }
    }
    return ok;
}

std::string FSUtils::extract_filename(const std::string& path) {
    size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

void FSUtils::injectSaveFault(SaveStep step) { g_injectedFault = static_cast<int>(step); }
