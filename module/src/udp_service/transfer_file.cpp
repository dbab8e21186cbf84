/*
 * Receives one block transfer into a file, one TransferStep at a time through apply(): a step may
 * open the target, store a block, finish, or discard what has arrived. An unstaged file is written
 * straight to its path through m_fd, while a staged one goes through m_staging, which writes the
 * receiving path and commits it onto the final name. Every failure passes through fail(), which
 * records the reason with errno and then discards, so a failed transfer leaves no partial file
 * behind.
 */
#include "transfer_file.h"

#include "posix/files.h"
#include "posix/full_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace udp_service {

using kavri::maint::TransferAction;

// For a private folder the parents are made normally, but the last level is made with 0700 and
// then inspected before it is used.
bool ensureFolder(const std::string& folder, bool privateFolder)
{
    if (!privateFolder) return kavri::makeDirectories(folder);
    if (!kavri::makeDirectories(kavri::folderOf(folder))) return false;
    // EEXIST is tolerated so that an existing folder is inspected rather than refused outright.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    // lstat does not follow a link, so a link standing at the folder's place fails the S_ISDIR
    // test below.
    if (::lstat(folder.c_str(), &info) != 0) return false;
    // For example, a folder with mode 0750 has 050 inside 077 and is refused, as is a folder owned
    // by another user.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        // lstat succeeded here, so errno is set explicitly to give fail() a meaningful strerror
        // text.
        errno = EPERM;
        return false;
    }
    return true;
}

// For a staged file, path "a.tar.gz" is received as "a.tar.gz.part"; otherwise the bytes go
// straight to the path itself.
TransferFile::TransferFile(std::string path, bool staged, bool privateFolder)
    : m_path(std::move(path)), m_receiving(staged ? m_path + ".part" : m_path), m_staged(staged),
      m_privateFolder(privateFolder)
{}

// The message is built before discard(), because the unlink inside discard() can overwrite errno.
bool TransferFile::fail(const std::string& what)
{
    m_error = what + " " + m_receiving + ": " + std::strerror(errno);
    discard();
    return false;
}

// For an unstaged file the receiving path is the final path, so this also removes the target
// itself.
void TransferFile::discard()
{
    m_fd.reset();
    m_staging.discard();
    ::unlink(m_receiving.c_str());
}

bool TransferFile::open()
{
    // Any earlier descriptor or staging is dropped first, so that reopening after a restart begins
    // from an empty file.
    m_fd.reset();
    m_staging.discard();
    if (!ensureFolder(kavri::folderOf(m_receiving), m_privateFolder)) return fail("no usable folder for");
    const mode_t mode = m_privateFolder ? 0600 : 0644;
    if (m_staged) {
        kavri::ReplaceOptions options;
        options.mode = mode;
        options.temporaryPath = m_receiving;
        const kavri::FileResult begun = m_staging.begin(m_path, options);
        // errno carries the staging error so that fail() reports it.
        errno = begun.error;
        return begun.ok() ? true : fail("Failed to open file:");
    }
    // O_TRUNC empties a file left by an earlier transfer, and O_NOFOLLOW refuses a link at the
    // path.
    m_fd = kavri::openRegular(m_receiving, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, mode);
    return m_fd ? true : fail("Failed to open file:");
}

bool TransferFile::store(const kavri::maint::Datagram& d, std::uint16_t size)
{
    // A block can arrive with nothing open, for example after a failed open, so it is refused
    // rather than written to no descriptor.
    if (!m_fd && !m_staging.active()) {
        errno = EBADF;
        return fail("no file open for");
    }
    const bool written =
        m_staged ? m_staging.write(d.packet.data, size) : kavri::writeFully(m_fd.get(), d.packet.data, size);
    return written ? true : fail("cannot write");
}

// What a failed finishing step of a staged file is called in the log.
const char* TransferFile::finishFailure(kavri::FileStep step)
{
    switch (step) {
    case kavri::FileStep::Fsync:
        return "cannot sync";
    case kavri::FileStep::Close:
        return "cannot close";
    case kavri::FileStep::Rename:
        return "cannot rename";
    default:
        return "cannot write";
    }
}

bool TransferFile::finish(std::uint32_t total)
{
    // An empty transfer leaves nothing behind, and never replaces an earlier archive.
    if (total == 0) {
        discard();
        return true;
    }
    if (!m_staged) {
        // A close that reports an error counts as a failed transfer and removes the file.
        return m_fd.close() ? true : fail("cannot close");
    }
    // Synced, renamed, folder synced; a folder that refuses its sync is not an error.
    const kavri::FileResult done = m_staging.commit();
    if (done.replaced()) return true;
    // The result's error becomes errno so that fail() names the cause of the step that failed.
    errno = done.error;
    return fail(finishFailure(done.failedStep));
}

bool TransferFile::apply(const kavri::maint::TransferStep& step, const kavri::maint::Datagram& d)
{
    // The text is cleared on every step, so errorText() only ever describes the step just applied.
    m_error.clear();
    // A Finish step may also ask for the target to be opened, so the file exists before finish()
    // runs.
    const bool storing = step.action == TransferAction::Store || step.action == TransferAction::Finish;
    if (storing && step.openTarget && !open()) return false;
    switch (step.action) {
    case TransferAction::Store:
        return store(d, step.size);
    case TransferAction::Finish:
        return finish(step.total);
    case TransferAction::Restart:
    case TransferAction::Abort:
        discard();
        return true;
    case TransferAction::Ignore:
        return true;
    }
    // Reached only for a value outside the enumerators; such a step is treated like Ignore.
    return true;
}

}  // namespace udp_service
