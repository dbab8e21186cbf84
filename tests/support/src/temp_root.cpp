/*
 * File helpers for tests and TempRoot, a temporary folder under /tmp that each test builds files
 * in and that is removed with everything in it when the object is destroyed. When asked, TempRoot
 * also sets KAVRI_ROOT to its path, so code run during the test works inside that folder. The
 * relative-path members all resolve through file(), and most of them refuse when the root is not
 * valid. removeTree walks the tree depth-first without following links.
 */
#include "testsupport/temp_root.h"

#include "posix/files.h"
#include "posix/full_io.h"
#include "posix/unique_fd.h"
#include "sim_env/sim_env.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kavri::testsupport {

namespace {

int removeEntry(const char* path, const struct stat*, int type, FTW*)
{
    // With FTW_DEPTH a directory comes after its contents (FTW_DP) and is removed with rmdir;
    // everything else, symbolic links included, is unlinked. Returning -1 stops the walk at the
    // first failure.
    const int result = (type == FTW_DP) ? ::rmdir(path) : ::unlink(path);
    return result == 0 ? 0 : -1;
}

}  // namespace

std::string readWholeFile(const std::string& path)
{
    // O_NONBLOCK: a FIFO at the path must not block the open.
    std::string content;
    // The read's result is ignored and SIZE_MAX sets no size limit, so a missing file gives
    // whatever content holds, normally empty.
    kavri::readFile(path, content, SIZE_MAX, O_NONBLOCK);
    return content;
}

bool writeWholeFile(const std::string& path, const std::string& content, unsigned mode)
{
    const size_t slash = path.rfind('/');
    // Creates the parent folders first. The slash > 0 test skips a file directly under "/", which
    // has no folder to make.
    if (slash != std::string::npos && slash > 0 && !makeDirectories(path.substr(0, slash))) return false;
    // O_NOFOLLOW makes the open fail if the last path part is a symbolic link. The mode here only
    // applies when the file is created, and the umask still reduces it.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return false;
    // fchmod sets the exact mode on an existing file too, regardless of the umask.
    const bool ok = writeFully(fd.get(), content.data(), content.size()) && ::fchmod(fd.get(), mode) == 0;
    // A failing close also counts as a failed write.
    return fd.close() && ok;
}

bool pathExists(const std::string& path)
{
    struct stat info {};
    // lstat does not follow links, so a dangling symbolic link still counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

std::set<std::string> folderNames(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        ::closedir(d);
    }
    return names;
}

mode_t modeOf(const std::string& path)
{
    struct stat info {};
    // Keeps the permission, setuid, setgid and sticky bits. Failure also gives 0, which cannot be
    // told apart from a real mode of 0.
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

bool removeTree(const std::string& path)
{
    // An empty path or a missing tree counts as removed.
    if (path.empty() || !pathExists(path)) return true;
    ::nftw(path.c_str(), removeEntry, 32, FTW_DEPTH | FTW_PHYS);
    return !pathExists(path);
}

TempRoot::TempRoot(bool setEnvironment)
{
    std::string pattern = "/tmp/kavri-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and creates the folder. On failure m_path stays empty.
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return;
    }
    m_path = pattern;
    // Only a root asked to set the environment exposes its path as KAVRI_ROOT.
    if (setEnvironment) m_environment.emplace("KAVRI_ROOT", m_path);
}

TempRoot::~TempRoot()
{
    // The environment entry is dropped before the folder is removed.
    m_environment.reset();
    removeTree(m_path);
}

std::string TempRoot::file(const std::string& relative) const
{
    // A leading '/' is not doubled: "/a" resolves to the root path followed by "/a".
    if (!relative.empty() && relative.front() == '/') return m_path + relative;
    return m_path + "/" + relative;
}

bool TempRoot::makeFolder(const std::string& relative) const
{
    return valid() && makeDirectories(file(relative));
}

bool TempRoot::writeFile(const std::string& relative, const std::string& content, unsigned mode) const
{
    return valid() && writeWholeFile(file(relative), content, mode);
}

std::string TempRoot::create(const std::string& relative, const std::string& content, unsigned mode) const
{
    // Returns the full path of the written file, or an empty string when the write fails.
    return writeFile(relative, content, mode) ? file(relative) : std::string();
}

std::string TempRoot::readFile(const std::string& relative) const
{
    return readWholeFile(file(relative));
}

bool TempRoot::exists(const std::string& relative) const
{
    return valid() && pathExists(file(relative));
}

bool TempRoot::loggedLine(std::string text) const
{
    // One trailing newline is dropped, so "x\n" matches a logged line "x"; only a whole, equal
    // line matches.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::istringstream lines(syslogText());
    for (std::string line; std::getline(lines, line);)
        if (line == text) return true;
    return false;
}

std::string binaryContent(size_t size)
{
    std::string bytes(size, '\0');
    // A repeatable byte pattern that is not a plain 256-byte cycle: byte 1 is 7, and byte 251 is
    // (1757 + 1) & 0xFF = 222.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

}  // namespace kavri::testsupport
