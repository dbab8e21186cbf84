/*
 * Wraps the file work the module needs: a folder walk that yields one listing line per matching
 * regular file, text about filesystem space, whole-file saves by atomic replacement, bounded
 * whole-file reads, and removal of one file or of every file with a suffix. The single instance
 * owns the open directory handle and its folder path between calls of get_next_file_with_suffix;
 * cleanup closes both, and the destructor runs it. listingEntry is used by both the walk and
 * suffixFiles, so both apply the same filters. Saves and single removals consult the
 * simulated-failure hook, so a test can force a chosen step to fail.
 */
#include "bsp/fs_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "bsp_log.h"
#include "posix/atomic_file.h"
#include "posix/full_io.h"
#include "posix/unique_fd.h"
#include "sim_env/sim_fail.h"

namespace {

const char* const kLogSource = "fs_utils";

// Regular file open for reading with its size, or a logged failure.
bool openRegularFile(const std::string& path, kavri::UniqueFd& fd, off_t& size)
{
    // The descriptor is assigned before the check, so a file that opened but failed fstat is still
    // held in fd. Both failures give the same logged false.
    fd = kavri::openRegular(path, O_RDONLY);
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        BSP_LOG(LogLevel_ERROR, "Failed to open %s file\n", path.c_str());
        return false;
    }
    size = st.st_size;
    return true;
}

// The listing line of a folder entry, or nothing when the entry is not listed: hidden names,
// other suffixes, non-regular files, and files whose size cannot be read (with a warning).
std::optional<std::string> listingEntry(const std::string& folder, const char* name, const std::string& suffix)
{
    // Names starting with a dot, including . and .., are dropped before any stat call. An empty
    // suffix matches every name.
    if (name[0] == '.' || !FSUtils::has_suffix(name, suffix)) return std::nullopt;
    std::string full = folder + "/" + name;
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0) {
        BSP_LOG(LogLevel_WARN, "couldn't get %s size", full.c_str());
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    char size[32];
    // For example, a 4096-byte file named a.csv gives the line "a.csv \t4096 bytes,".
    std::snprintf(size, sizeof size, "%" PRIuMAX, static_cast<uintmax_t>(st.st_size));
    return std::string(name) + " \t" + size + " bytes,";
}

}  // namespace

FSUtils* FSUtils::getInstance()
{
    // This function-local static is built on the first call and shared by every caller, so the
    // walk state in dir and folder_path is shared as well.
    static FSUtils instance;
    return &instance;
}

FSUtils::~FSUtils()
{
    cleanup();
}

bool FSUtils::has_suffix(const std::string& s, const std::string& suffix)
{
    // For example, s "log.txt" with suffix ".txt" passes 7 >= 4 and matches from index 3. A suffix
    // longer than s fails the size test before compare runs.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::optional<std::string> FSUtils::get_next_file_with_suffix(const std::string& folder, const std::string& suffix,
                                                              bool restart)
{
    // Without restart, a call keeps reading the directory opened earlier and ignores a different
    // folder argument. The suffix, however, is taken fresh on each call.
    if (restart) cleanup();
    if (!dir) {
        dir = ::opendir(folder.c_str());
        if (!dir) {
            std::perror("opendir");
            return std::nullopt;
        }
        folder_path = folder;
    }
    // Skipped entries are consumed. Each call returns at most one line and leaves the stream just
    // after it.
    while (struct dirent* entry = ::readdir(dir)) {
        if (auto line = listingEntry(folder_path, entry->d_name, suffix)) return line;
    }
    // At the end of the directory the handle is closed, so the next call without restart reopens
    // folder and starts again from the first entry.
    cleanup();
    return std::nullopt;
}

std::optional<std::string> FSUtils::get_filesystem_info(const std::string& path)
{
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0) {
        std::perror("statvfs");
        return std::nullopt;
    }
    // Both products are widened to 64 bits before multiplying. For example, 1000 blocks of 4096
    // bytes gives 4096000. The free figure uses f_bfree, which includes blocks reserved for the
    // superuser.
    unsigned long long total = static_cast<unsigned long long>(fs.f_blocks) * fs.f_frsize;
    unsigned long long free = static_cast<unsigned long long>(fs.f_bfree) * fs.f_frsize;
    char text[128];
    std::snprintf(text, sizeof text, "Total space: %llu bytes, Free space: %llu bytes", total, free);
    return std::string(text);
}

void FSUtils::cleanup()
{
    // dir is nulled after closing, so a second call does nothing.
    if (dir) ::closedir(dir);
    dir = nullptr;
    folder_path.clear();
}

bool FSUtils::saveBufferToFile(const std::string& path, const void* bytes, uint32_t length)
{
    // A zero length with a non-null buffer is not refused here; it is passed on to replaceFile.
    if (!bytes || path.empty()) {
        BSP_LOG(LogLevel_ERROR, "saveBufferToFile: invalid argument\n");
        return false;
    }
    kavri::ReplaceOptions options;
    options.keepExistingMode = true;
    options.keepExistingOwner = true;
    // KAVRI_SIM_FAIL="save:<step>" makes a save fail at that step, as if its call had.
    options.injectFault = [](kavri::FileStep step) {
        // The hook returns an errno value that fakes a failure at this step, or 0 to let the step
        // run. EIO is used when the setting names no code.
        const kavri::SimFailure failure = kavri::simFailure("save", kavri::fileStepName(step));
        return failure ? failure.codeOr(EIO) : 0;
    };
    const kavri::FileResult result = kavri::replaceFile(path, bytes, length, options);

    // temporaryPath is the file written before the rename, so most messages name it rather than
    // path.
    const char* temp = result.temporaryPath.c_str();
    switch (result.failedStep) {
    case kavri::FileStep::None:
    // A FolderOpen failure still returns true, the same as a complete save.
    case kavri::FileStep::FolderOpen:
        return true;
    case kavri::FileStep::Create:
        BSP_LOG(LogLevel_ERROR, "Failed to open %s for writing\n", temp);
        break;
    case kavri::FileStep::Write:
        BSP_LOG(LogLevel_ERROR, "Failed to write buffer to %s\n", temp);
        break;
    case kavri::FileStep::Chmod:
        BSP_LOG(LogLevel_ERROR, "fchmod failed for %s\n", temp);
        break;
    case kavri::FileStep::Chown:
        BSP_LOG(LogLevel_ERROR, "fchown failed for %s\n", temp);
        break;
    case kavri::FileStep::Fsync:
        BSP_LOG(LogLevel_ERROR, "fsync failed for %s\n", temp);
        break;
    case kavri::FileStep::Close:
        BSP_LOG(LogLevel_ERROR, "fclose failed for %s\n", temp);
        break;
    case kavri::FileStep::Rename:
        BSP_LOG(LogLevel_ERROR, "Atomic rename failed from %s to %s\n", temp, path.c_str());
        break;
    case kavri::FileStep::FolderFsync:
        // The new file is in place, but the rename is durable only once the folder is synced.
        BSP_LOG(LogLevel_ERROR, "fsync failed for directory %s\n", result.folder.c_str());
        break;
    default:  // steps of a locked read-merge-write, which a save does not take
        BSP_LOG(LogLevel_ERROR, "%s\n", result.describe().c_str());
        break;
    }
    // Every named failure step ends here after its log line.
    return false;
}

uint32_t FSUtils::getFileLen(const std::string& path)
{
    kavri::UniqueFd fd;
    off_t size = 0;
    if (!openRegularFile(path, fd, size)) return 0;
    // A size above 4294967295 cannot fit in uint32_t. It returns 0, the same value as a missing,
    // unreadable or empty file.
    if (static_cast<uintmax_t>(size) > UINT32_MAX) {
        BSP_LOG(LogLevel_ERROR, "%s is too large (%jd bytes)\n", path.c_str(), static_cast<intmax_t>(size));
        return 0;
    }
    return static_cast<uint32_t>(size);
}

bool FSUtils::readBufferFromFile(const std::string& path, void* buffer, uint32_t size)
{
    kavri::UniqueFd fd;
    off_t fileLength = 0;
    if (!buffer || !openRegularFile(path, fd, fileLength)) return false;
    // The file must fit in size bytes. A shorter file is read whole and the rest of buffer is left
    // untouched. No byte count is returned, so callers take the length from getFileLen.
    if (static_cast<uintmax_t>(fileLength) > size) {
        BSP_LOG(LogLevel_ERROR, "buffer too small (%u/%ju)\n", size, static_cast<uintmax_t>(fileLength));
        return false;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    const size_t expected = static_cast<size_t>(fileLength);
    if (kavri::readFully(fd.get(), bytes, expected) != static_cast<ssize_t>(expected)) {
        BSP_LOG(LogLevel_ERROR, "Failed to read buffer from file\n");
        return false;
    }
    // A file that grew since its length was taken is not read whole either.
    unsigned char extra = 0;
    // Only 0, meaning end of file, passes here; an extra byte (1) or an error (-1) fails.
    if (kavri::readFully(fd.get(), &extra, 1) != 0) {
        BSP_LOG(LogLevel_ERROR, "Failed to read buffer from file\n");
        return false;
    }
    return true;
}

bool FSUtils::delete_file(const std::string& path)
{
    // KAVRI_SIM_FAIL="delete:<file name>": unlink needs only the folder's rights, so a test
    // cannot make one removal fail otherwise.
    if (const kavri::SimFailure failure = kavri::simFailure("delete", extract_filename(path))) {
        // errno is set so that callers inspecting it see a failure of the kind unlink gives.
        // EACCES is used when the setting names no code.
        errno = failure.codeOr(EACCES);
        return false;
    }
    return ::unlink(path.c_str()) == 0;
}

std::vector<std::string> FSUtils::suffixFiles(const std::string& folder, const std::string& suffix, bool& ok)
{
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    // ok says only whether the folder opened. An empty list with ok true means nothing matched.
    ok = listing != nullptr;
    if (!listing) {
        std::perror("opendir");
        return names;
    }
    while (struct dirent* entry = ::readdir(listing)) {
        // listingEntry applies the hidden-name, suffix and regular-file filters. Its line is
        // discarded and only the name is kept.
        if (listingEntry(folder, entry->d_name, suffix)) names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    return names;
}

bool FSUtils::delete_all_suffix_files(const std::string& folder, const std::string& suffix)
{
    bool ok = false;
    // Names are gathered first so that removing never disturbs the folder scan.
    for (const std::string& name : suffixFiles(folder, suffix, ok)) {
        std::string path = folder + "/" + name;
        if (!delete_file(path)) {
            BSP_LOG(LogLevel_WARN, "Failed to delete %s\n", path.c_str());
            // One failed removal makes the result false, but the loop goes on with the remaining
            // names.
            ok = false;
        }
    }
    // This is also false when the folder could not be opened.
    return ok;
}

std::string FSUtils::extract_filename(const std::string& path)
{
    // Either separator counts. For example, "a/b\\c.txt" gives "c.txt", and a path ending in a
    // separator gives an empty name.
    size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}
