/*
 * Makes the log folder, opens the log file in it, and passes each line to a size-bounded file
 * member that does the writing. open reports any failure through `error` as text built from errno.
 */
#include "log_file.h"

#include "posix/files.h"

#include <cerrno>
#include <cstring>

namespace Logger {

bool LogFile::open(const std::string& folder, const std::string& identity, std::string& error)
{
    if (folder.empty() || !kavri::makeDirectories(folder)) {
        // An empty folder skips makeDirectories and so has no errno of its own, so ENOENT is
        // reported for it.
        error = "cannot make the log folder \"" + folder + "\": " + std::strerror(folder.empty() ? ENOENT : errno);
        return false;
    }
    const std::string path = folder + "/" + identity + ".log";
    // No link is followed, and nothing but a regular file is taken.
    if (!m_file.open(path)) {
        error = "cannot open the log file \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    return true;
}

void LogFile::append(const std::string& line)
{
    m_file.append(line);
}

}  // namespace Logger
