// Log files bounded by size: before a line would take the file past its limit, the file
// moves to "<path>.1" (older backups to .2 .. .<backups>, the oldest dropped) and a new one
// starts. Several processes may append to the same file: the move happens under an
// exclusive lock on the file and only once per file, and a writer holding a moved file
// notices it and reopens the path.
#pragma once

#include "posix/unique_fd.h"

#include <sys/types.h>

#include <mutex>
#include <string>

namespace kavri {

struct LogBound {
    off_t maxBytes;
    int backups;
};

// The bound of the programs' own logs, as on a board: 1 MiB and three backups.
inline constexpr LogBound kDefaultLogBound{1024 * 1024, 3};

// Moves path to path.1, path.1 to path.2 ... path.<backups-1> to path.<backups>; the last is
// dropped. Missing files are skipped.
void shiftLogBackups(const std::string& path, int backups);

// Appends one whole line with one write (opened, appended and closed on each call), moving
// the file to its backups first when the line would take it past the bound. False when the
// file cannot be opened or written; a link or anything but a regular file is refused.
bool appendToBoundedLog(const std::string& path, const std::string& line, LogBound bound = kDefaultLogBound,
                        mode_t mode = 0644);

// The same for a log a program keeps open: one descriptor, reopened after a move.
class BoundedLogFile {
public:
    explicit BoundedLogFile(LogBound bound = kDefaultLogBound) : m_bound(bound) {}
    BoundedLogFile(const BoundedLogFile&) = delete;
    BoundedLogFile& operator=(const BoundedLogFile&) = delete;

    // Opens (creating) path for appending; false with errno set when it cannot.
    bool open(const std::string& path, mode_t mode = 0644);
    bool isOpen() const;
    // One whole line in one write; a short write is not continued, so no other line lands
    // inside it. Thread safe.
    bool append(const std::string& line);

private:
    bool reopenLocked();

    mutable std::mutex m_mutex;
    const LogBound m_bound;
    std::string m_path;
    mode_t m_mode = 0644;
    UniqueFd m_fd;
};

}  // namespace kavri
