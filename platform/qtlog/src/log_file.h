// Internal: the log file, appended to with one write per line and rotated by size.
#pragma once

#include "posix/unique_fd.h"

#include <mutex>
#include <string>

namespace Logger {

class LogFile {
public:
    static constexpr long kRotationBytes = 1024 * 1024;
    static constexpr int kBackups = 3;

    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Makes the folder and opens "<folder>/<identity>.log" for appending; false with `error`
    // set when either fails.
    bool open(const std::string& folder, const std::string& identity, std::string& error);

    // Appends one whole line (its "\n" included) in one write, rotating first when the line
    // would take the file past kRotationBytes. Thread safe.
    void append(const std::string& line);

private:
    bool reopen();
    void rotate();
    std::string backupPath(int index) const;

    std::mutex m_mutex;
    std::string m_path;
    kavri::UniqueFd m_fd;
    long m_size = 0;
};

}  // namespace Logger
