// File and folder operations of the host programs, on one process-wide object.
//
// Diagnostics go to syslog under the caller's identity (mirrored under KAVRI_ROOT), most
// with the class and operation in square brackets. Files are replaced atomically (see
// atomic_file.h). The suffix walk and the texts returned by get_next_file_with_suffix and
// get_filesystem_info belong to the one object: one thread at a time may use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <string>
#include <sys/types.h>

// Entry-type filter of findFirstFileContaining; other values behave as FS_FIND_ANY.
enum eFsFind_t : int32_t {
    FS_FIND_ANY = 0,
    FS_FIND_FILE = 1,
    FS_FIND_DIR = 2,
};

// Size of the caller's buffer for readTxtLineToFile.
constexpr size_t KAVRI_TXT_LINE_BUFFER = 512;

class KavriFSUtils {
public:
    static KavriFSUtils* getInstance();
    // Closes an open walk and destroys the object; the next getInstance makes a new one.
    static void cleanup();

    // Size in bytes, 0 when the file cannot be opened.
    uint32_t getFileLen(const char* filename);
    // Reads min(file size, buffer_size) bytes; true when that many were read.
    bool readBufferFromFile(const char* filename, void* buffer, size_t buffer_size);
    // Replaces the file with `buffer_size` bytes; true only when all were written.
    bool saveBufferToFile(const char* filename, const void* buffer, size_t buffer_size);
    // Replaces the file with the text (no terminator, no newline added).
    bool writeTxtLineToFile(const char* filename, const char* buff_line);
    // Reads the file in pieces of at most 511 bytes into `buff_line` (at least
    // KAVRI_TXT_LINE_BUFFER bytes), each terminated: a longer file leaves its last piece;
    // an empty file leaves the buffer as it was.
    bool readTxtLineToFile(const char* filename, char* buff_line);
    // Creates the file or truncates it to zero length.
    bool createFileName(const char* filename);
    // True when the path exists, of any type.
    bool ifFileExists(const char* filepath);
    // Removes a file, or a folder when it is empty.
    bool delete_file(const char* filepath);
    // Creates the folder and its missing parents; true when the whole path exists.
    bool mkdir_recursive(const char* path, mode_t mode);
    // Next entry of the folder whose name ends in `suffix` (hidden names skipped), as
    // "<name> \t<size> bytes,"; null at the end of the folder (the next call starts over)
    // or when the folder cannot be opened. A non-zero `reset` restarts the walk.
    const char* get_next_file_with_suffix(const char* path, const char* suffix, int reset);
    // "Total space: %llu bytes, Free space: %llu bytes" of the file system of the folder.
    const char* get_filesystem_info(const char* folder_path);
    // First entry in folder order whose name contains `keyword` and whose type (links
    // followed) passes `find_type`; its path "<folder>/<name>" goes to `out_path`. False
    // when there is none, or when the path does not fit in `out_path_size` bytes.
    bool findFirstFileContaining(const char* folder_path, const char* keyword, char* out_path, size_t out_path_size,
                                 eFsFind_t find_type);
    // Deletes everything inside the folder, recursively, keeping the folder; links are
    // removed, never followed. -1 when the folder cannot be opened, else 0.
    int delete_files_in_dir(const char* path);
    // Deletes every entry of the folder whose name ends in `suffix` (not recursive);
    // false when any deletion failed.
    bool delete_all_suffix_files(const char* folder_path, const char* suffix);
    // Deletes the tree below `dirPath`, keeping `dirPath` and every entry named exactly
    // `ignore_file` (with the folders that hold one).
    void delete_directory_recursively(const char* dirPath, const char* ignore_file);

    static bool has_suffix(const char* name, const char* suffix);

    KavriFSUtils(const KavriFSUtils&) = delete;
    KavriFSUtils& operator=(const KavriFSUtils&) = delete;
    ~KavriFSUtils();

private:
    KavriFSUtils() = default;
    void closeWalk();

    DIR* m_dir = nullptr;
    struct dirent* m_entry = nullptr;
    std::string m_folderPath;
    std::string m_filePath;  // text returned by get_next_file_with_suffix
    std::string m_fsInfo;    // text returned by get_filesystem_info
};
