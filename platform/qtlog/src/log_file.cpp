#include "log_file.h"

#include "posix/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Logger {

bool LogFile::open(const std::string& folder, const std::string& identity, std::string& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (folder.empty() || !kavri::makeDirectories(folder)) {
        error = "cannot make the log folder \"" + folder + "\": " + std::strerror(folder.empty() ? ENOENT : errno);
        return false;
    }
    m_path = folder + "/" + identity + ".log";
    if (!reopen()) {
        error = "cannot open the log file \"" + m_path + "\": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool LogFile::reopen()
{
    // No link is followed, and nothing but a regular file is taken.
    m_fd = kavri::openRegular(m_path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0644);
    struct stat info {};
    m_size = (m_fd && ::fstat(m_fd.get(), &info) == 0) ? static_cast<long>(info.st_size) : 0;
    return m_fd.valid();
}

std::string LogFile::backupPath(int index) const
{
    return m_path + "." + std::to_string(index);
}

void LogFile::rotate()
{
    ::unlink(backupPath(kBackups).c_str());
    for (int index = kBackups - 1; index >= 1; --index)
        ::rename(backupPath(index).c_str(), backupPath(index + 1).c_str());
    ::rename(m_path.c_str(), backupPath(1).c_str());
    reopen();
}

void LogFile::append(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_path.empty()) return;
    if (m_size > 0 && m_size + static_cast<long>(line.size()) > kRotationBytes) rotate();
    if (!m_fd) return;
    // One write per line: a short write is not continued, so no other line lands inside it.
    ssize_t wrote;
    do {
        wrote = ::write(m_fd.get(), line.data(), line.size());
    } while (wrote < 0 && errno == EINTR);
    if (wrote > 0) m_size += static_cast<long>(wrote);
}

}  // namespace Logger
