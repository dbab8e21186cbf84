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

bool ensureFolder(const std::string& folder, bool privateFolder)
{
    if (!privateFolder) return kavri::makeDirectories(folder);
    if (!kavri::makeDirectories(kavri::folderOf(folder))) return false;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        errno = EPERM;
        return false;
    }
    return true;
}

TransferFile::TransferFile(std::string path, bool staged, bool privateFolder)
    : m_path(std::move(path)), m_receiving(staged ? m_path + ".part" : m_path), m_staged(staged),
      m_privateFolder(privateFolder)
{}

bool TransferFile::fail(const std::string& what)
{
    m_error = what + " " + m_receiving + ": " + std::strerror(errno);
    discard();
    return false;
}

void TransferFile::discard()
{
    m_fd.reset();
    ::unlink(m_receiving.c_str());
}

bool TransferFile::open()
{
    m_fd.reset();
    if (!ensureFolder(kavri::folderOf(m_receiving), m_privateFolder)) return fail("no usable folder for");
    m_fd = kavri::openRegular(m_receiving, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, m_privateFolder ? 0600 : 0644);
    return m_fd ? true : fail("Failed to open file:");
}

bool TransferFile::store(const kavri::maint::Datagram& d, std::uint16_t size)
{
    if (!m_fd) {
        errno = EBADF;
        return fail("no file open for");
    }
    return kavri::writeFully(m_fd.get(), d.packet.data, size) ? true : fail("cannot write");
}

bool TransferFile::finish(std::uint32_t total)
{
    // An empty transfer leaves nothing behind, and never replaces an earlier archive.
    if (total == 0) {
        discard();
        return true;
    }
    if (!m_staged) {
        return m_fd.close() ? true : fail("cannot close");
    }
    if (::fsync(m_fd.get()) != 0) return fail("cannot sync");
    if (!m_fd.close()) return fail("cannot close");
    if (::rename(m_receiving.c_str(), m_path.c_str()) != 0) return fail("cannot rename");
    // The new name lasts only once its folder is synced; a folder that refuses is not an error.
    const kavri::UniqueFd folder(::open(kavri::folderOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) (void)::fsync(folder.get());
    return true;
}

bool TransferFile::apply(const kavri::maint::TransferStep& step, const kavri::maint::Datagram& d)
{
    m_error.clear();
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
    return true;
}

}  // namespace udp_service
