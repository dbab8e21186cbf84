#include "log_file.h"

#include "sim_env/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavri::modlog {

namespace {

constexpr size_t kPendingLimit = 8192;

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        data += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

bool pathExists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

int openRegular(const std::string& path, int flags, unsigned mode)
{
    // O_NONBLOCK so a FIFO planted at the path cannot block the opener.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

RotatingFile::~RotatingFile()
{
    flush();
    if (m_fd >= 0) ::close(m_fd);
}

bool RotatingFile::open(const std::string& path, long maxBytes, int backups)
{
    m_path = path;
    m_maxBytes = maxBytes;
    m_backups = backups < 0 ? 0 : backups;
    return reopen(false);
}

bool RotatingFile::reopen(bool truncate)
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = openRegular(m_path, O_WRONLY | O_CREAT | O_APPEND | (truncate ? O_TRUNC : 0));
    struct stat info {};
    m_size = (m_fd >= 0 && ::fstat(m_fd, &info) == 0) ? static_cast<long>(info.st_size) : 0;
    return m_fd >= 0;
}

std::string RotatingFile::backupPath(int index) const
{
    return index == 0 ? m_path : m_path + "." + std::to_string(index);
}

void RotatingFile::rotate()
{
    flush();
    if (m_backups == 0) {
        reopen(true);
        return;
    }
    // rename never follows a link at either name.
    ::unlink(backupPath(m_backups).c_str());
    for (int index = m_backups - 1; index >= 0; --index) {
        if (pathExists(backupPath(index))) ::rename(backupPath(index).c_str(), backupPath(index + 1).c_str());
    }
    reopen(false);
}

void RotatingFile::write(const std::string& line)
{
    if (m_fd < 0 && !reopen(false)) return;
    if (m_maxBytes > 0 && m_size > 0 && m_size + static_cast<long>(line.size()) > m_maxBytes) rotate();
    m_pending += line;
    m_size += static_cast<long>(line.size());
    if (m_pending.size() >= kPendingLimit) flush();
}

void RotatingFile::flush()
{
    if (m_fd >= 0 && !m_pending.empty() && !writeAll(m_fd, m_pending.data(), m_pending.size()))
        std::fprintf(stderr, "logger: cannot write %s\n", m_path.c_str());
    m_pending.clear();
}

void RotatingFile::sync()
{
    flush();
    if (m_fd >= 0) ::fsync(m_fd);
}

int RotatingFile::fileCount() const
{
    if (m_fd < 0) return 0;
    int count = 1;
    while (count <= m_backups && pathExists(backupPath(count))) ++count;
    return count;
}

long RotatingFile::exportCopy(int index, const std::string& exportPath)
{
    if (index < 0 || index >= fileCount()) return -1;
    flush();
    const int source = openRegular(backupPath(index), O_RDONLY);
    if (source < 0) return -1;
    long copied = 0;
    auto copy = [source, &copied](int target) {
        char chunk[65536];
        for (;;) {
            const ssize_t got = ::read(source, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return got == 0;
            if (!writeAll(target, chunk, static_cast<size_t>(got))) return false;
            copied += got;
        }
    };
    // Readable by the exporting user only; a link at the export name is replaced, never followed.
    kavri::AtomicFileOptions options;
    options.mode = 0600;
    const bool replaced = kavri::writeFileAtomically(exportPath, copy, options).replaced();
    ::close(source);
    if (!replaced) return -1;
    return copied;
}

}  // namespace kavri::modlog
