/*
 * Buffers log lines in memory and appends them to a file that rotates by size. m_size counts the
 * file's bytes plus the buffered ones, so write can rotate before a line would cross maxBytes.
 * rotate flushes first, so buffered lines land in the old file before it is shifted. An export
 * also flushes first, so the copy holds every line written so far.
 */
#include "log_file.h"

#include "posix/atomic_file.h"
#include "posix/full_io.h"
#include "posix/rotating_log.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavri::modlog {

namespace {

constexpr size_t kPendingLimit = 8192;

bool pathExists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A log file or backup: never through a link, and a FIFO planted there cannot block the opener.
UniqueFd openLogFile(const std::string& path, int flags)
{
    return openRegular(path, flags | O_NOFOLLOW);
}

}  // namespace

RotatingFile::~RotatingFile()
{
    flush();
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
    m_fd = openLogFile(m_path, O_WRONLY | O_CREAT | O_APPEND | (truncate ? O_TRUNC : 0));
    struct stat info {};
    m_size = (m_fd && ::fstat(m_fd.get(), &info) == 0) ? static_cast<long>(info.st_size) : 0;
    return m_fd.valid();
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
    kavri::shiftLogBackups(m_path, m_backups);
    reopen(false);
}

void RotatingFile::write(const std::string& line)
{
    if (!m_fd && !reopen(false)) return;
    // The m_size > 0 test lets a line larger than maxBytes go into an empty file instead of
    // rotating an empty file. For example, maxBytes 400, m_size 380 and a 50-byte line give 430 >
    // 400, so the file rotates first.
    if (m_maxBytes > 0 && m_size > 0 && m_size + static_cast<long>(line.size()) > m_maxBytes) rotate();
    m_pending += line;
    m_size += static_cast<long>(line.size());
    if (m_pending.size() >= kPendingLimit) flush();
}

void RotatingFile::flush()
{
    if (m_fd && !m_pending.empty() && !writeFully(m_fd.get(), m_pending.data(), m_pending.size()))
        std::fprintf(stderr, "logger: cannot write %s\n", m_path.c_str());
    // The buffer is cleared even after a failed write, so a failing disk cannot make it grow
    // without bound.
    m_pending.clear();
}

void RotatingFile::sync()
{
    flush();
    if (m_fd) ::fsync(m_fd.get());
}

int RotatingFile::fileCount() const
{
    if (!m_fd) return 0;
    int count = 1;
    while (count <= m_backups && pathExists(backupPath(count))) ++count;
    return count;
}

long RotatingFile::exportCopy(int index, const std::string& exportPath)
{
    if (index < 0 || index >= fileCount()) return -1;
    flush();
    const UniqueFd source = openLogFile(backupPath(index), O_RDONLY);
    if (!source) return -1;
    long copied = 0;
    auto copy = [&source, &copied](int target) {
        char chunk[65536];
        for (;;) {
            const ssize_t got = readFully(source.get(), chunk, sizeof chunk);
            if (got < 0) return false;
            if (!writeFully(target, chunk, static_cast<size_t>(got))) return false;
            copied += got;
            // A short read marks the end of the source.
            if (static_cast<size_t>(got) < sizeof chunk) return true;
        }
    };
    // Readable by the exporting user only; a link at the export name is replaced, never followed.
    ReplaceOptions options;
    options.mode = 0600;
    if (!replaceFile(exportPath, copy, options).replaced()) return -1;
    return copied;
}

}  // namespace kavri::modlog
