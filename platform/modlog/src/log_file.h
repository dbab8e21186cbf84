// Internal: a log file with size-based rotation and exports. Not thread safe; the logger locks.
#pragma once

#include "posix/unique_fd.h"

#include <string>

namespace kavri::modlog {

class RotatingFile {
public:
    RotatingFile() = default;
    ~RotatingFile();
    RotatingFile(const RotatingFile&) = delete;
    RotatingFile& operator=(const RotatingFile&) = delete;

    // Opens (appends to) the file; false when it cannot be opened, is a link or not a regular file.
    bool open(const std::string& path, long maxBytes, int backups);

    // Buffers a line, rotating first when it would take the file past its bound.
    void write(const std::string& line);
    void flush();
    void sync();

    // The current file and the backups that follow it without a gap.
    int fileCount() const;

    // Copies file `index` (0 current, k backup k) to `exportPath`; the size of the copy or -1.
    long exportCopy(int index, const std::string& exportPath);

    const std::string& path() const { return m_path; }

private:
    std::string backupPath(int index) const;
    bool reopen(bool truncate);
    void rotate();

    std::string m_path;
    long m_maxBytes = 0;
    int m_backups = 0;
    UniqueFd m_fd;
    long m_size = 0;  // bytes in the file plus bytes pending
    std::string m_pending;
};

}  // namespace kavri::modlog
