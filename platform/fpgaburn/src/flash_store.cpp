#include "flash_store.h"

#include "sim_env/atomic_file.h"
#include "sim_env/sim_env.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fpgaburn {

namespace {

constexpr const char* kImage = "/var/lib/kavri/fpga/flash.bin";
constexpr const char* kRecord = "/var/lib/kavri/fpga/flash.rec";

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Opens a flash file; links are not followed (the folder may be shared).
int openFlashFile(const std::string& path, int flags)
{
    if (path.empty()) return -1;
    if (flags & O_CREAT) kavri::makeDirectories(folderOf(path));
    return ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0644);
}

bool writeAll(int fd, const uint8_t* data, uint64_t len, uint64_t offset)
{
    while (len > 0) {
        const ssize_t n = ::pwrite(fd, data, len, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= static_cast<uint64_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace

std::string FlashStore::imagePath()
{
    return kavri::builtinPath(kImage);
}

std::string FlashStore::recordPath()
{
    return kavri::builtinPath(kRecord);
}

bool FlashStore::erase()
{
    const std::string record = recordPath();
    if (record.empty() || (::unlink(record.c_str()) != 0 && errno != ENOENT)) return false;
    const int fd = openFlashFile(imagePath(), O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) return false;
    return ::close(fd) == 0;
}

bool FlashStore::write(uint64_t offset, const uint8_t* data, uint64_t len)
{
    const int fd = openFlashFile(imagePath(), O_WRONLY);
    if (fd < 0) return false;
    const bool ok = writeAll(fd, data, len, offset);
    return ::close(fd) == 0 && ok;
}

bool FlashStore::read(uint64_t offset, uint64_t len, std::vector<uint8_t>& out)
{
    out.assign(len, 0);
    const int fd = openFlashFile(imagePath(), O_RDONLY);
    if (fd < 0) return false;
    uint64_t done = 0;
    bool ok = true;
    while (done < len) {
        const ssize_t n = ::pread(fd, out.data() + done, len - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        done += static_cast<uint64_t>(n);
    }
    ::close(fd);
    out.resize(done);
    return ok;
}

long long FlashStore::size()
{
    struct stat st {};
    const std::string path = imagePath();
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long long>(st.st_size);
}

bool FlashStore::writeRecord(uint32_t len, uint32_t crc)
{
    const std::string path = recordPath();
    if (path.empty()) return false;
    kavri::makeDirectories(folderOf(path));
    char text[64];
    const int n = std::snprintf(text, sizeof text, "length=%" PRIu32 " crc32=%08" PRIx32 "\n", len, crc);
    kavri::AtomicFileOptions options;
    options.mode = 0644;
    return kavri::writeFileAtomically(path, text, static_cast<size_t>(n), options).replaced();
}

bool FlashStore::readRecord(uint32_t& len, uint32_t& crc)
{
    const int fd = openFlashFile(recordPath(), O_RDONLY);
    if (fd < 0) return false;
    char buffer[64] = {};
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0) return false;
    return std::sscanf(buffer, "length=%" SCNu32 " crc32=%" SCNx32, &len, &crc) == 2;
}

}  // namespace fpgaburn
