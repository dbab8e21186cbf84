#include "setups/leftover_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "bsp_log.h"
#include "posix/atomic_file.h"
#include "posix/unique_fd.h"

namespace {

constexpr const char* kLogSource = "param_stash";

// The files the module itself replaces in its configuration folder.
bool writtenByTheModule(const std::string& name)
{
    static const std::string kSetupSuffix = "_db_stash.txt";
    if (name == "powerup.inf" || name == "rt_config.txt") return true;
    if (name.size() <= kSetupSuffix.size() ||
        name.compare(name.size() - kSetupSuffix.size(), std::string::npos, kSetupSuffix) != 0)
        return false;
    for (size_t i = 0; i < name.size() - kSetupSuffix.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

}  // namespace

namespace bsp {

size_t removeLeftoverTemporaries(const std::string& folder)
{
    kavri::UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd) return 0;
    const int listingFd = ::dup(folderFd.get());
    DIR* listing = listingFd >= 0 ? ::fdopendir(listingFd) : nullptr;
    if (listing == nullptr) {
        if (listingFd >= 0) ::close(listingFd);
        return 0;
    }
    size_t removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!writtenByTheModule(kavri::temporaryTargetName(name))) continue;
        struct stat info {};
        // Judged and removed by name inside the folder: a link is seen as a link, not followed.
        if (::fstatat(folderFd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::unlinkat(folderFd.get(), name.c_str(), 0) == 0) {
            BSP_LOG(LogLevel_INFO, "removed the leftover temporary file %s/%s", folder.c_str(), name.c_str());
            ++removed;
        } else {
            BSP_LOG(LogLevel_WARN, "cannot remove the leftover temporary file %s/%s: %s", folder.c_str(), name.c_str(),
                    std::strerror(errno));
        }
    }
    ::closedir(listing);
    return removed;
}

}  // namespace bsp
