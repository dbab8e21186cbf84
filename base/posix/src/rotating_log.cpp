/*
 * Appends lines to a log file that is held under a byte bound by moving it to numbered backups.
 * appendToBoundedLog opens the file for each line. BoundedLogFile keeps one descriptor under a
 * mutex and reopens it when the file at the path is no longer the one it holds. Both check whether
 * the line would pass the bound, let makeRoomFor shift the backups under a flock on the file, and
 * reopen the path when the file they hold was moved away before they write.
 */
#include "posix/rotating_log.h"

#include "posix/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavri {

namespace {

// Backup n of "app.log" is "app.log.n", and index 1 is the newest.
std::string backupPath(const std::string& path, int index)
{
    return path + "." + std::to_string(index);
}

// True when fd is still the file at path (no other writer moved it away).
bool stillAtPath(int fd, const std::string& path)
{
    struct stat open {
    }, named{};
    if (::fstat(fd, &open) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
    // Device and inode together identify the file; lstat makes a link at the path count as a
    // different file.
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

off_t sizeOf(int fd)
{
    struct stat info {};
    // A failed fstat counts as an empty file, which makeRoomFor treats as nothing to move.
    return ::fstat(fd, &info) == 0 ? info.st_size : 0;
}

// Moves the file behind fd to its backups when the line would pass the bound. The lock on
// the file makes one writer do the move; the others find the file no longer at the path.
void makeRoomFor(int fd, const std::string& path, size_t lineBytes, LogBound bound)
{
    const off_t size = sizeOf(fd);
    // An empty file is never moved, so a single line larger than the bound is still written.
    // Example: a size of 900, a 200-byte line and a bound of 1000 go on to the move.
    if (size == 0 || size + static_cast<off_t>(lineBytes) <= bound.maxBytes) return;
    // Without the lock no move is made, and the line goes to the file as it stands.
    if (::flock(fd, LOCK_EX) != 0) return;
    // A writer that gets the lock after another one's move finds its descriptor now names a backup
    // and skips, so the backups shift once per overflow.
    if (stillAtPath(fd, path)) shiftLogBackups(path, bound.backups);
    ::flock(fd, LOCK_UN);
}

bool writeLine(int fd, const std::string& line)
{
    ssize_t wrote;
    do {
        wrote = ::write(fd, line.data(), line.size());
    } while (wrote < 0 && errno == EINTR);
    // A partial write counts as failure with EIO; the loop repeats only calls that were
    // interrupted before writing anything.
    if (wrote >= 0 && wrote != static_cast<ssize_t>(line.size())) errno = EIO;
    return wrote == static_cast<ssize_t>(line.size());
}

UniqueFd openForAppend(const std::string& path, mode_t mode)
{
    return openRegular(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, mode);
}

}  // namespace

void shiftLogBackups(const std::string& path, int backups)
{
    // With no backups kept, the file is deleted and the next append starts a new one.
    if (backups < 1) {
        ::unlink(path.c_str());
        return;
    }
    ::unlink(backupPath(path, backups).c_str());
    // The oldest backup is removed first, then each moves up one number, oldest first so none
    // overwrites the next. With 3 backups, .3 is removed, .2 becomes .3, .1 becomes .2 and the
    // file becomes .1; a missing backup makes its rename fail and is passed over.
    for (int index = backups - 1; index >= 1; --index)
        ::rename(backupPath(path, index).c_str(), backupPath(path, index + 1).c_str());
    ::rename(path.c_str(), backupPath(path, 1).c_str());
}

bool appendToBoundedLog(const std::string& path, const std::string& line, LogBound bound, mode_t mode)
{
    UniqueFd fd = openForAppend(path, mode);
    if (!fd) return false;
    // Checking here first means a line within the bound never takes the lock.
    if (sizeOf(fd.get()) + static_cast<off_t>(line.size()) > bound.maxBytes) {
        makeRoomFor(fd.get(), path, line.size(), bound);
        // After a move the path holds no file or a new one; the O_CREAT open gives the line a
        // fresh file.
        if (!stillAtPath(fd.get(), path)) {
            fd = openForAppend(path, mode);
            if (!fd) return false;
        }
    }
    return writeLine(fd.get(), line);
}

bool BoundedLogFile::open(const std::string& path, mode_t mode)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_path = path;
    m_mode = mode;
    return reopenLocked();
}

bool BoundedLogFile::isOpen() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd.valid();
}

bool BoundedLogFile::reopenLocked()
{
    m_fd = openForAppend(m_path, m_mode);
    struct stat info {};
    // A descriptor whose fstat fails is dropped, so a valid m_fd means the identity fields below
    // came from it; after a failed open the zeroed stat leaves them at zero.
    if (m_fd && ::fstat(m_fd.get(), &info) != 0) m_fd.reset();
    m_device = info.st_dev;
    m_inode = info.st_ino;
    m_openSize = info.st_size;
    return m_fd.valid();
}

bool BoundedLogFile::append(const std::string& line)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Without a prior open there is no path to write to.
    if (m_path.empty()) return false;
    // The look at the path gives the size as well: no other call before the write.
    struct stat named {};
    off_t size = 0;
    // When the path still names the held file, lstat's size is current; otherwise the file was
    // moved or removed, and it is opened again with the size seen at that open.
    if (m_fd && ::lstat(m_path.c_str(), &named) == 0 && named.st_dev == m_device && named.st_ino == m_inode) {
        size = named.st_size;
    } else {
        if (!reopenLocked()) return false;
        size = m_openSize;
    }
    if (size + static_cast<off_t>(line.size()) > m_bound.maxBytes) {
        makeRoomFor(m_fd.get(), m_path, line.size(), m_bound);
        // When this or another writer moved the file, the line goes to a fresh file at the path
        // instead of into the backup.
        if (!stillAtPath(m_fd.get(), m_path) && !reopenLocked()) return false;
    }
    return writeLine(m_fd.get(), line);
}

}  // namespace kavri
