/*
 * Emulates an EEPROM as an in-memory byte image mirrored to one file. The constructor fixes the
 * path, init creates the folder and loads the file, and read, write and size then work on the
 * image. Every write grows the image as needed and rewrites the whole file through an atomic
 * replace serialised by a side lock file.
 */
#include "instrument_sdk/NullEeprom.h"

#include "posix/atomic_file.h"
#include "posix/files.h"
#include "posix/full_io.h"
#include "posix/unique_fd.h"
#include "sim_env/sim_env.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>

const char* const NullEeprom::dir_path = "/home/kavri/orvak/config";
const char* const NullEeprom::filename = "flash.ini";

namespace {

// The path had to fit a 4096-byte buffer with its terminator.
constexpr size_t kPathBuffer = 4096;
// No emulated EEPROM is larger than 128 KiB; the bound keeps a stray file out of memory.
constexpr size_t kMaxImage = 1024 * 1024;

// Gives perror the prefix for the step at which a save failed; both lock steps share one text, and
// any step not listed is reported as the rename.
const char* saveStepText(kavri::FileStep step)
{
    switch (step) {
    case kavri::FileStep::LockOpen:
    case kavri::FileStep::Lock:
        return "NullEeprom flock(LOCK_EX)";
    case kavri::FileStep::Create:
        return "NullEeprom fopen for write";
    case kavri::FileStep::Write:
        return "NullEeprom fwrite";
    case kavri::FileStep::Fsync:
        return "NullEeprom fsync";
    case kavri::FileStep::Close:
        return "NullEeprom fclose";
    default:
        return "NullEeprom rename";
    }
}

}  // namespace

NullEeprom::NullEeprom()
{
    // A path that does not fit leaves _fullpath empty, which init and _save_file both report as a
    // bad path.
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
    // The parent folder is everything before the last slash, so a path such as "/flash.ini" gives
    // "/".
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
    const kavri::UniqueFd fd = kavri::openRegular(_fullpath, O_RDONLY);
    if (!fd) {
        // A missing file is a blank EEPROM of size zero, not an error.
        if (errno == ENOENT) {
            _storage.clear();
            return true;
        }
        struct stat info {};
        // When the open fails with EINVAL and the path is a directory, errno becomes EISDIR so the
        // message names that cause.
        if (errno == EINVAL && ::stat(_fullpath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) errno = EISDIR;
        std::perror("NullEeprom fopen");
        return false;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        std::perror("NullEeprom fseek");
        return false;
    }
    std::vector<uint8_t> loaded;
    try {
        // An oversized file takes the same route as a failed allocation, giving one message and a
        // false return.
        if (static_cast<uint64_t>(info.st_size) > kMaxImage) throw std::bad_alloc();
        loaded.resize(static_cast<size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "NullEeprom malloc %ld failed\n", static_cast<long>(info.st_size));
        return false;
    }
    const ssize_t got = kavri::readFully(fd.get(), loaded.data(), loaded.size());
    if (got != static_cast<ssize_t>(loaded.size())) {
        if (got >= 0) errno = EIO;  // the file shrank under us
        std::perror("NullEeprom fread");
        return false;
    }
    // The image is replaced only after a complete read, so a failed load leaves the previous
    // contents.
    _storage = std::move(loaded);
    return true;
}

bool NullEeprom::read(uint32_t offset, uint8_t* buffer, size_t length) const
{
    if (!buffer) return false;
    // Ordered so the subtraction cannot wrap: with a 100-byte image, offset 90 and length 20 fail
    // because 20 > 10, while offset 100 and length 0 succeed.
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
    // The end is summed in 64 bits so offset plus length cannot wrap; any gap between the old size
    // and offset is zero-filled.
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
    // The image is changed before the save, so a false return here still leaves the new bytes in
    // memory.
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
    kavri::ReplaceOptions options;
    options.keepExistingMode = true;
    // Savers serialise on the side file; readers need no lock, they see the old or the new file.
    options.lockPath = _fullpath + ".lock";
    const kavri::FileResult result = kavri::replaceFile(_fullpath, _storage.data(), _storage.size(), options);
    // A folder that could not be synced still holds the new file.
    if (result.replaced()) return true;
    errno = result.error;
    std::perror(saveStepText(result.failedStep));
    return false;
}
