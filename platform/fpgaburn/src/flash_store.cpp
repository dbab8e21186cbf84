/*
 * Keeps the simulated configuration flash as two files under paths from kavri::builtinPath: a raw
 * image accessed at byte offsets, and a one-line record of a completed load's length and CRC.
 * write opens the image without creating it, so erase must run first. erase drops the record
 * before it truncates the image.
 */
#include "flash_store.h"

#include "posix/atomic_file.h"
#include "posix/files.h"
#include "posix/full_io.h"
#include "posix/unique_fd.h"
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
constexpr size_t kMaxRecord = 63;

// Opens a flash file; links are not followed (the folder may be shared).
kavri::UniqueFd openFlashFile(const std::string& path, int flags)
{
    // An empty path gives an invalid descriptor, which every caller treats as failure.
    if (path.empty()) return kavri::UniqueFd();
    if (flags & O_CREAT) kavri::makeDirectories(kavri::folderOf(path));
    return kavri::UniqueFd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0644));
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
    // Because the record goes first, a failure part-way never leaves a record beside an emptied
    // image; a record that is already gone still counts as erased.
    if (record.empty() || (::unlink(record.c_str()) != 0 && errno != ENOENT)) return false;
    kavri::UniqueFd fd = openFlashFile(imagePath(), O_WRONLY | O_CREAT | O_TRUNC);
    return fd && fd.close();
}

bool FlashStore::write(uint64_t offset, const uint8_t* data, uint64_t len)
{
    kavri::UniqueFd fd = openFlashFile(imagePath(), O_WRONLY);
    if (!fd) return false;
    const bool ok = kavri::writeFullyAt(fd.get(), data, len, offset);
    return fd.close() && ok;
}

bool FlashStore::read(uint64_t offset, uint64_t len, std::vector<uint8_t>& out)
{
    out.assign(len, 0);
    const kavri::UniqueFd fd = openFlashFile(imagePath(), O_RDONLY);
    if (!fd) return false;
    const ssize_t got = kavri::readFullyAt(fd.get(), out.data(), len, offset);
    // On a read error out ends empty; a read past the end keeps only the bytes that exist.
    out.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return got >= 0;
}

long long FlashStore::size()
{
    struct stat st {};
    const std::string path = imagePath();
    // A link or folder at the image path reports -1, the same as a missing file.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long long>(st.st_size);
}

bool FlashStore::writeRecord(uint32_t len, uint32_t crc)
{
    const std::string path = recordPath();
    if (path.empty()) return false;
    kavri::makeDirectories(kavri::folderOf(path));
    char text[64];
    // For example, len 1000 and crc 0x1a2b give "length=1000 crc32=00001a2b\n"; the widest
    // possible text is 33 bytes, so it fits.
    const int n = std::snprintf(text, sizeof text, "length=%" PRIu32 " crc32=%08" PRIx32 "\n", len, crc);
    kavri::ReplaceOptions options;
    options.mode = 0644;
    return kavri::replaceFile(path, text, static_cast<size_t>(n), options).replaced();
}

bool FlashStore::readRecord(uint32_t& len, uint32_t& crc)
{
    const std::string path = recordPath();
    std::string text;
    if (path.empty() || !kavri::readFile(path, text, kMaxRecord, O_NOFOLLOW).ok() || text.empty()) return false;
    // The record counts as read only when both fields parse.
    return std::sscanf(text.c_str(), "length=%" SCNu32 " crc32=%" SCNx32, &len, &crc) == 2;
}

}  // namespace fpgaburn
