#include "testsupport/temp_root.h"

#include "posix/files.h"
#include "sim_env/sim_env.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavri::testsupport {

namespace {

int removeEntry(const char* path, const struct stat*, int type, FTW*)
{
    const int result = (type == FTW_DP) ? ::rmdir(path) : ::unlink(path);
    return result == 0 ? 0 : -1;
}

}  // namespace

std::string readWholeFile(const std::string& path)
{
    std::string content;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return content;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) content.append(chunk, static_cast<size_t>(got));
    ::close(fd);
    return content;
}

bool removeTree(const std::string& path)
{
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) return true;
    ::nftw(path.c_str(), removeEntry, 32, FTW_DEPTH | FTW_PHYS);
    return ::lstat(path.c_str(), &info) != 0;
}

TempRoot::TempRoot(bool setEnvironment) : m_setEnvironment(setEnvironment)
{
    std::string pattern = "/tmp/kavri-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return;
    }
    m_path = pattern;
    if (m_setEnvironment) {
        if (const char* old = std::getenv("KAVRI_ROOT")) {
            m_hadOldRoot = true;
            m_oldRoot = old;
        }
        ::setenv("KAVRI_ROOT", m_path.c_str(), 1);
    }
}

TempRoot::~TempRoot()
{
    if (m_setEnvironment) {
        if (m_hadOldRoot)
            ::setenv("KAVRI_ROOT", m_oldRoot.c_str(), 1);
        else
            ::unsetenv("KAVRI_ROOT");
    }
    removeTree(m_path);
}

std::string TempRoot::file(const std::string& relative) const
{
    if (!relative.empty() && relative.front() == '/') return m_path + relative;
    return m_path + "/" + relative;
}

bool TempRoot::makeFolder(const std::string& relative) const
{
    return valid() && makeDirectories(file(relative));
}

bool TempRoot::writeFile(const std::string& relative, const std::string& content, unsigned mode) const
{
    if (!valid()) return false;
    const std::string path = file(relative);
    if (!makeDirectories(path.substr(0, path.rfind('/')))) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
        if (wrote <= 0) break;
        done += static_cast<size_t>(wrote);
    }
    const bool ok = done == content.size() && ::fchmod(fd, mode) == 0;
    return (::close(fd) == 0) && ok;
}

std::string TempRoot::readFile(const std::string& relative) const
{
    return readWholeFile(file(relative));
}

bool TempRoot::exists(const std::string& relative) const
{
    struct stat info {};
    return valid() && ::lstat(file(relative).c_str(), &info) == 0;
}

}  // namespace kavri::testsupport
