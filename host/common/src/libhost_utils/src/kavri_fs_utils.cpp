/*
 * Groups file helpers used through one process-wide KavriFSUtils instance, which is created lazily
 * under a mutex and destroyed by cleanup. Most calls wrap POSIX calls and log failures to syslog.
 * get_next_file_with_suffix alone keeps a directory walk open in the instance (m_dir, m_entry)
 * across calls, and delete_all_suffix_files reads m_entry after each step of that walk. Formatted
 * results live in member strings, valid until the same method runs again. The recursive removal
 * helpers use lstat, so links are removed rather than followed.
 */
#include "host_utils/kavri_fs_utils.h"

#include "host_utils/atomic_file.h"
#include "logged_file_io.h"
#include "posix/full_io.h"
#include "posix/unique_fd.h"
#include "sim_env/sim_env.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <syslog.h>
#include <unistd.h>

namespace {

std::mutex g_instanceLock;
std::unique_ptr<KavriFSUtils> g_instance;

// Keeps a null name printable in log formats.
const char* shown(const char* text)
{
    return text ? text : "(null)";
}

// Always inserts one "/", so a folder ending in "/" yields "//", which the system accepts.
std::string joinPath(const std::string& folder, const char* name)
{
    return folder + "/" + name;
}

bool isDotOrDotDot(const char* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Closes a folder stream when it leaves scope.
struct FolderCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Folder = std::unique_ptr<DIR, FolderCloser>;

Folder openFolder(const std::string& path)
{
    return Folder(::opendir(path.c_str()));
}

// Empties a folder recursively without following links; 0, or -1 when it cannot be opened.
int emptyFolder(const std::string& path)
{
    Folder folder = openFolder(path);
    if (!folder) {
        kavri::syslogMirror(LOG_ERR, "Failed to open directory '%s': %s", path.c_str(), std::strerror(errno));
        return -1;
    }
    while (const dirent* entry = ::readdir(folder.get())) {
        if (isDotOrDotDot(entry->d_name)) continue;
        const std::string full = joinPath(path, entry->d_name);
        struct stat info {};
        if (::lstat(full.c_str(), &info) != 0) {
            kavri::syslogMirror(LOG_ERR, "lstat '%s' failed: %s", full.c_str(), std::strerror(errno));
            // An entry that cannot be examined is left in place, and the walk goes on.
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            // A subfolder is removed only after it could be opened; rmdir still fails if anything
            // inside stayed.
            if (emptyFolder(full) == 0 && ::rmdir(full.c_str()) != 0)
                kavri::syslogMirror(LOG_ERR, "rmdir '%s' failed: %s", full.c_str(), std::strerror(errno));
        } else if (::unlink(full.c_str()) != 0) {
            kavri::syslogMirror(LOG_ERR, "unlink '%s' failed: %s", full.c_str(), std::strerror(errno));
        }
    }
    // Returns 0 even when single entries could not be removed; only a top folder that cannot be
    // opened gives -1.
    return 0;
}

// Reports a failure of delete_directory_recursively on standard error and in syslog.
void treeDeletionFailed(const char* what, const std::string& path)
{
    std::fprintf(stderr, "Error: Unable to %s %s\n", what, path.c_str());
    kavri::syslogMirror(LOG_ERR, "[KavriFSUtils::delete_directory_recursively] Error: Unable to %s %s\n", what,
                        path.c_str());
}

// Removes everything below dirPath except entries named `ignore`, at every depth; dirPath itself
// stays. A kept entry stops its parent folder from being removed, so that rmdir fails and is
// reported.
void deleteTreeExcept(const std::string& dirPath, const char* ignore)
{
    kavri::syslogMirror(LOG_INFO, "[KavriFSUtils::delete_directory_recursively] dirPath= %s\n", dirPath.c_str());
    Folder folder = openFolder(dirPath);
    if (!folder) {
        kavri::syslogMirror(LOG_ERR,
                            "[KavriFSUtils::delete_directory_recursively] Error: Unable to open directory %s\n",
                            dirPath.c_str());
        return;
    }
    while (const dirent* entry = ::readdir(folder.get())) {
        if (isDotOrDotDot(entry->d_name)) continue;
        // The match is by name only, so a folder with the ignored name is kept with all it holds.
        if (std::strcmp(entry->d_name, ignore) == 0) {
            kavri::syslogMirror(LOG_INFO,
                                "[KavriFSUtils::delete_directory_recursively] skip the ignore file. not delete it %s\n",
                                entry->d_name);
            continue;
        }
        kavri::syslogMirror(LOG_INFO, "[KavriFSUtils::delete_directory_recursively] delete file %s\n", entry->d_name);
        const std::string full = joinPath(dirPath, entry->d_name);
        struct stat info {};
        if (::lstat(full.c_str(), &info) != 0) {
            std::fprintf(stderr, "Error: Unable to retrieve information about %s\n", full.c_str());
            kavri::syslogMirror(LOG_ERR,
                                "[KavriFSUtils::delete_directory_recursively] Error: Unable to retrieve information "
                                "about entryPath %s\n",
                                full.c_str());
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            // Children go first, since rmdir only removes an empty folder.
            deleteTreeExcept(full, ignore);
            if (::rmdir(full.c_str()) != 0) treeDeletionFailed("remove directory", full);
        } else if (::unlink(full.c_str()) != 0) {
            treeDeletionFailed("delete file", full);
        }
    }
}

}  // namespace

KavriFSUtils* KavriFSUtils::getInstance()
{
    // Creation happens under the mutex, so concurrent first calls build a single instance; a
    // pointer taken before cleanup must not be used after it.
    std::lock_guard<std::mutex> guard(g_instanceLock);
    if (!g_instance) g_instance.reset(new KavriFSUtils);
    return g_instance.get();
}

void KavriFSUtils::cleanup()
{
    std::lock_guard<std::mutex> guard(g_instanceLock);
    // Destroys the instance and closes any open walk; the next getInstance builds a fresh one.
    g_instance.reset();
}

KavriFSUtils::~KavriFSUtils()
{
    closeWalk();
}

void KavriFSUtils::closeWalk()
{
    if (m_dir != nullptr) ::closedir(m_dir);
    m_dir = nullptr;
    // m_entry points into the stream's buffer, so it is cleared together with the stream.
    m_entry = nullptr;
}

uint32_t KavriFSUtils::getFileLen(const char* filename)
{
    const kavri::UniqueFd fd = filename ? kavri::openRegular(filename, O_RDONLY) : kavri::UniqueFd();
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0) return 0;
    // 0 stands for a missing, unreadable or empty file alike; sizes above UINT32_MAX are clamped.
    return static_cast<uint32_t>(std::min<off_t>(info.st_size, UINT32_MAX));
}

bool KavriFSUtils::readBufferFromFile(const char* filename, void* buffer, size_t buffer_size)
{
    struct stat info {};
    // stat follows links and runs before the read; a file that cannot be examined gives size 0.
    const size_t fileSize = (filename && ::stat(filename, &info) == 0) ? static_cast<size_t>(info.st_size) : 0;
    if (buffer_size < fileSize)
        kavri::syslogMirror(LOG_INFO, "[KavriFSUtils::readBufferFromFile] buffer too small (%zu/%u). partial reading",
                            buffer_size, static_cast<unsigned>(std::min<size_t>(fileSize, UINT32_MAX)));
    // Reads at most the buffer's size: a 100-byte file with a 64-byte buffer logs a partial read
    // and fills 64 bytes.
    return kavri::readBufferLogged("[KavriFSUtils::readBufferFromFile] ", LOG_INFO, filename, buffer,
                                   std::min(fileSize, buffer_size));
}

bool KavriFSUtils::saveBufferToFile(const char* filename, const void* buffer, size_t buffer_size)
{
    return kavri::saveBufferLogged("[KavriFSUtils::saveBufferToFile] ", LOG_INFO, filename, buffer, buffer_size);
}

bool KavriFSUtils::writeTxtLineToFile(const char* filename, const char* buff_line)
{
    // The line becomes the whole new content of the file, written as given with no newline added;
    // a null argument is reported like an open failure.
    const kavri::ReplaceResult result = (filename && buff_line)
                                            ? kavri::replaceFileAtomically(filename, buff_line, std::strlen(buff_line))
                                            : kavri::ReplaceResult::OpenFailed;
    if (result != kavri::ReplaceResult::Ok && result != kavri::ReplaceResult::FolderSyncFailed) {
        kavri::syslogMirror(LOG_INFO, "[KavriFSUtils::writeTxtLineToFile] Failed to open %s file", shown(filename));
        return false;
    }
    // A folder that could not be synced leaves the new line in place: logged, not a failure.
    if (result == kavri::ReplaceResult::FolderSyncFailed)
        kavri::syslogMirror(LOG_WARNING, "[KavriFSUtils::writeTxtLineToFile] folder of %s not synced", filename);
    kavri::syslogMirror(LOG_INFO, "[KavriFSUtils::writeTxtLineToFile] file %s is closed OK", filename);
    return true;
}

bool KavriFSUtils::readTxtLineToFile(const char* filename, char* buff_line)
{
    const kavri::UniqueFd fd((filename && buff_line) ? ::open(filename, O_RDONLY | O_CLOEXEC) : -1);
    if (!fd) {
        kavri::syslogMirror(LOG_INFO, "[KavriFSUtils::readTxtLineToFile] Failed to open %s file", shown(filename));
        return false;
    }
    kavri::syslogMirror(LOG_INFO, "[KavriFSUtils::readTxtLineToFile] The %s file is open successfuly !!", filename);
    // One byte of the KAVRI_TXT_LINE_BUFFER-sized caller buffer is kept for the terminator.
    constexpr size_t piece = KAVRI_TXT_LINE_BUFFER - 1;
    bool readAny = false;
    for (;;) {
        char chunk[piece];
        const ssize_t got = kavri::readFully(fd.get(), chunk, piece);
        if (got <= 0) break;
        // Each piece is copied to the start of buff_line, so buff_line ends holding the last piece
        // read; a file shorter than one piece is read whole.
        std::memcpy(buff_line, chunk, static_cast<size_t>(got));
        buff_line[got] = '\0';
        readAny = true;
        // A short piece means end of file, so no further read is tried.
        if (static_cast<size_t>(got) < piece) break;
    }
    if (readAny) kavri::syslogMirror(LOG_INFO, "[KavriFSUtils::readTxtLineToFile] The file data is %s", buff_line);
    kavri::syslogMirror(LOG_INFO, "[KavriFSUtils::readTxtLineToFile] The %s file is close successfuly !!", filename);
    // Also true for an empty file, with buff_line left untouched.
    return true;
}

bool KavriFSUtils::createFileName(const char* filename)
{
    // Creates the file, or truncates an existing one to zero bytes; the mode is 0666 less the
    // umask.
    kavri::UniqueFd fd(filename ? ::open(filename, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : -1);
    if (!fd) {
        kavri::syslogMirror(LOG_INFO, "[KavriFSUtils::createFileName] Failed to open %s file for write",
                            shown(filename));
        return false;
    }
    // Returns what closing reports, so a failed close gives false.
    return fd.close();
}

bool KavriFSUtils::ifFileExists(const char* filepath)
{
    if (filepath == nullptr) {
        kavri::syslogMirror(LOG_INFO, "[KavriFSUtils::ifFileExists] invalid filename!");
        return false;
    }
    struct stat info {};
    // Uses lstat, so a dangling link still counts as existing.
    return ::lstat(filepath, &info) == 0;
}

bool KavriFSUtils::delete_file(const char* filepath)
{
    // std::remove also removes an empty folder.
    return filepath != nullptr && std::remove(filepath) == 0;
}

bool KavriFSUtils::mkdir_recursive(const char* path, mode_t mode)
{
    if (path == nullptr || *path == '\0') {
        errno = EINVAL;
        return false;
    }
    std::string copy(path);
    if (copy.size() > 1 && copy.back() == '/') copy.pop_back();
    auto created = [mode](const std::string& folder) { return ::mkdir(folder.c_str(), mode) == 0 || errno == EEXIST; };
    // Starts at index 1 so a leading "/" never produces an empty prefix. For "/a/b/", the trailing
    // slash is dropped, then "/a" and finally "/a/b" are made; EEXIST at any level counts as
    // created.
    for (size_t slash = copy.find('/', 1); slash != std::string::npos; slash = copy.find('/', slash + 1)) {
        if (!created(copy.substr(0, slash))) return false;
    }
    return created(copy);
}

const char* KavriFSUtils::get_next_file_with_suffix(const char* path, const char* suffix, int reset)
{
    m_filePath.clear();
    if (path == nullptr || suffix == nullptr) return nullptr;
    // A nonzero reset closes any walk in progress so listing starts over; otherwise the open
    // stream continues where the last call stopped.
    if (reset != 0) closeWalk();
    if (m_dir == nullptr) {
        m_dir = ::opendir(path);
        if (m_dir == nullptr) {
            std::perror("opendir");
            return nullptr;
        }
        // Later calls continue this stream, and `path` must name the same folder, since entries
        // are joined onto the path passed each time.
        m_folderPath = path;
    }
    while ((m_entry = ::readdir(m_dir)) != nullptr) {
        const char* name = m_entry->d_name;
        // Hidden names starting with "." are skipped, along with "." and "..".
        if (name[0] == '.' || !has_suffix(name, suffix)) continue;
        const std::string full = joinPath(path, name);
        struct stat info {};
        if (::stat(full.c_str(), &info) != 0) {
            kavri::syslogMirror(LOG_INFO, "[KavriFSUtils::get_next_file_with_suffix] couldn't get %s size",
                                full.c_str());
            continue;
        }
        // Example: "log.txt" of 120 bytes gives "log.txt \t120 bytes,"; the text stays valid until
        // the next call.
        m_filePath = std::string(name) + " \t" + std::to_string(static_cast<unsigned long>(info.st_size)) + " bytes,";
        return m_filePath.c_str();
    }
    // At the end of the folder the walk closes, so the next call without reset starts over.
    closeWalk();
    return nullptr;
}

const char* KavriFSUtils::get_filesystem_info(const char* folder_path)
{
    struct statvfs info {};
    if (folder_path == nullptr || ::statvfs(folder_path, &info) != 0) {
        std::perror("statvfs");
        return nullptr;
    }
    // Total is fragment size times block count. Free space uses f_bfree, which includes blocks
    // reserved for the superuser. Example: 4096-byte fragments and 1000 blocks give 4096000 bytes.
    const unsigned long long total = static_cast<unsigned long long>(info.f_frsize) * info.f_blocks;
    const unsigned long long available = static_cast<unsigned long long>(info.f_bfree) * info.f_frsize;
    m_fsInfo = "Total space: " + std::to_string(total) + " bytes, Free space: " + std::to_string(available) + " bytes";
    return m_fsInfo.c_str();
}

bool KavriFSUtils::findFirstFileContaining(const char* folder_path, const char* keyword, char* out_path,
                                           size_t out_path_size, eFsFind_t find_type)
{
    if (keyword == nullptr || folder_path == nullptr || out_path == nullptr || out_path_size == 0) return false;
    // Emptied first, so a failed search leaves an empty string.
    out_path[0] = '\0';
    Folder folder = openFolder(folder_path);
    if (!folder) {
        kavri::syslogMirror(LOG_ERR, "[KavriFSUtils::findFirstFileContaining] opendir failed: %s",
                            std::strerror(errno));
        return false;
    }
    while (const dirent* entry = ::readdir(folder.get())) {
        // Matches the keyword anywhere in the name, in readdir order, so "first" means the first
        // the stream returns, not the first by name.
        if (isDotOrDotDot(entry->d_name) || std::strstr(entry->d_name, keyword) == nullptr) continue;
        const std::string full = joinPath(folder_path, entry->d_name);
        struct stat info {};
        // stat follows links, so a link to a matching file or folder passes the type test.
        if (::stat(full.c_str(), &info) != 0) continue;
        // Any other find_type value accepts every kind of entry.
        if ((find_type == FS_FIND_FILE && !S_ISREG(info.st_mode)) ||
            (find_type == FS_FIND_DIR && !S_ISDIR(info.st_mode)))
            continue;
        if (full.size() >= out_path_size) {
            // A cut path would name another file.
            kavri::syslogMirror(LOG_ERR, "[KavriFSUtils::findFirstFileContaining] path %s does not fit in %zu bytes",
                                full.c_str(), out_path_size);
            // The search ends here rather than trying a later match that might fit.
            return false;
        }
        std::memcpy(out_path, full.c_str(), full.size() + 1);
        return true;
    }
    return false;
}

int KavriFSUtils::delete_files_in_dir(const char* path)
{
    if (path == nullptr) {
        kavri::syslogMirror(LOG_ERR, "Failed to open directory '(null)': %s", std::strerror(EINVAL));
        return -1;
    }
    // Empties the folder but leaves the folder itself in place.
    return emptyFolder(path);
}

bool KavriFSUtils::delete_all_suffix_files(const char* folder_path, const char* suffix)
{
    if (folder_path == nullptr || suffix == nullptr) {
        kavri::syslogMirror(LOG_INFO, "[KavriFSUtils::delete_all_suffix_files] no folder or suffix given");
        return false;
    }
    bool allDeleted = true;
    for (const char* match = get_next_file_with_suffix(folder_path, suffix, 1); match != nullptr;
         match = get_next_file_with_suffix(folder_path, suffix, 0)) {
        // Joins m_entry's name, which still names the entry the walk just returned; the returned
        // text carries a size and is not a path.
        const std::string full = joinPath(folder_path, m_entry->d_name);
        if (!delete_file(full.c_str())) {
            kavri::syslogMirror(LOG_INFO, "[KavriFSUtils::delete_all_suffix_files] Failed to delete file %s\n",
                                full.c_str());
            allDeleted = false;
        }
    }
    // True only when every match was deleted.
    return allDeleted;
}

void KavriFSUtils::delete_directory_recursively(const char* dirPath, const char* ignore_file)
{
    if (dirPath == nullptr || ignore_file == nullptr) {
        kavri::syslogMirror(LOG_ERR,
                            "[KavriFSUtils::delete_directory_recursively] Error: Unable to open directory %s\n",
                            shown(dirPath));
        return;
    }
    deleteTreeExcept(dirPath, ignore_file);
}

bool KavriFSUtils::has_suffix(const char* name, const char* suffix)
{
    if (name == nullptr || suffix == nullptr) return false;
    const size_t nameLength = std::strlen(name);
    const size_t suffixLength = std::strlen(suffix);
    // An empty suffix matches every name.
    return nameLength >= suffixLength && std::memcmp(name + nameLength - suffixLength, suffix, suffixLength) == 0;
}
