// Internal: the log file "<folder>/<identity>.log", one write per line, bounded by size.
#pragma once

#include "posix/rotating_log.h"

#include <string>

namespace Logger {

class LogFile {
public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Makes the folder and opens "<folder>/<identity>.log" for appending; false with `error`
    // set when either fails.
    bool open(const std::string& folder, const std::string& identity, std::string& error);

    // Appends one whole line (its "\n" included) in one write, moving the file to its
    // backups first when the line would take it past 1 MiB (three backups kept). Thread safe.
    void append(const std::string& line);

private:
    kavri::BoundedLogFile m_file{kavri::kDefaultLogBound};
};

}  // namespace Logger
