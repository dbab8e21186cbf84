// File utilities of the board-support library: atomic whole-file replacement, whole-file
// reads, file lengths, suffix listings, file-system space and removals.
//
// Saves never leave a half-written file behind: the data go to a temporary file with a unique
// name in the target's folder (".<name>.tmp<random>", so no listing shows it), which is synced
// and renamed over the target, and then the folder is synced (posix/atomic_file.h).
// In simulation KAVRI_SIM_FAIL="save:<step>[:<call>[:<errno>]]" makes saves fail at a step as if
// its call had failed (EIO unless an errno is given): create, write, chmod, chown, fsync, close,
// rename, folder-open (not a failure) or folder-fsync (the file is in place, the save fails).
// KAVRI_SIM_FAIL="delete:<file name>[:<call>[:<errno>]]" makes the removal of a file of that
// name fail (EACCES unless an errno is given) and leaves the file in place.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class FSUtils {
public:
    static FSUtils* getInstance();

    FSUtils(const FSUtils&) = delete;
    FSUtils& operator=(const FSUtils&) = delete;

    // s ends with suffix (false when s is shorter).
    static bool has_suffix(const std::string& s, const std::string& suffix);

    // Next regular file of the folder whose name ends with suffix and does not begin with ".",
    // as "<name> \t<size> bytes,". restart drops a listing in progress; without it an open
    // listing goes on (a new one starts when none is open). Empty at the end of the folder
    // (the listing is closed then) or when the folder cannot be opened.
    std::optional<std::string> get_next_file_with_suffix(const std::string& folder, const std::string& suffix,
                                                         bool restart);

    // "Total space: <n> bytes, Free space: <n> bytes" of the file system holding path.
    static std::optional<std::string> get_filesystem_info(const std::string& path);

    // Closes a listing in progress.
    void cleanup();

    // Replaces the file at path with length bytes. An existing file keeps its permission bits,
    // owner and group; a new one gets the process's default permissions. False on any failure,
    // and then the previous file is untouched; also false when the folder could not be synced
    // after the rename (the new file is in place then).
    static bool saveBufferToFile(const std::string& path, const void* bytes, uint32_t length);

    // Length of a regular file; 0 when it cannot be opened or is 4 GiB or more (logged).
    static uint32_t getFileLen(const std::string& path);

    // Reads the whole file into buffer (size bytes). False when it cannot be opened or read,
    // or when it is longer than the buffer (nothing is passed off as a complete read).
    static bool readBufferFromFile(const std::string& path, void* buffer, uint32_t size);

    // Removes one file (never a folder); true when it was removed.
    static bool delete_file(const std::string& path);

    // Removes every file the suffix listing of the folder shows. Each is tried once; true when
    // all removals succeeded and the folder could be listed.
    static bool delete_all_suffix_files(const std::string& folder, const std::string& suffix);

    // The part after the last "/" or "\", or the whole path when it has neither.
    static std::string extract_filename(const std::string& path);

private:
    FSUtils() = default;
    ~FSUtils();

    // Names of the regular files a suffix listing of the folder shows; empty when it cannot
    // be opened (ok set false).
    static std::vector<std::string> suffixFiles(const std::string& folder, const std::string& suffix, bool& ok);

    DIR* dir = nullptr;
    std::string folder_path;
};
