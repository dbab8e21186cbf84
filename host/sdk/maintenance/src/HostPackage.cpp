// A host package comes from any peer of the maintenance port, so every name inside it is
// treated as hostile: searches never follow a link and never leave the unpacked folder.
#include "HostPackage.h"

#include "host_utils/package_checks.h"

#include "posix/atomic_file.h"
#include "posix/files.h"
#include "posix/full_io.h"
#include "posix/unique_fd.h"
#include "sim_env/sim_env.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace OrvakElec::Kavri::host_package {

namespace {

// The index of each entry is the device type that familyKeys receives, so the order of entries
// must follow those values; pre_name is searched as the firmware folder and readFolder as the host
// firmware archive inside it.
constexpr FamilyKeys kFamilies[] = {
    {"Kavri_Portable_FW", "portable_fw"},  // PortableDevice
    {"Kavri_Benchtop_FW", "benchtop_fw"},  // BenchtopDevice
    {"Kavri_Qtw4000_FW", "qtw4000_fw"},    // Qtw4000Device
};
constexpr size_t kCopyChunk = 64 * 1024;

// The file is copied in 64 KiB chunks, and a read shorter than the chunk is taken as the end. For
// example, a 150 KiB file gives reads of 64, 64 and 22 KiB. An empty file writes nothing and
// succeeds. A failed read or write makes the replacement fail.
bool copyContent(int from, int to)
{
    std::vector<char> chunk(kCopyChunk);
    for (;;) {
        const ssize_t got = kavri::readFully(from, chunk.data(), chunk.size());
        if (got < 0) return false;
        if (got > 0 && !kavri::writeFully(to, chunk.data(), size_t(got))) return false;
        if (size_t(got) < chunk.size()) return true;
    }
}

}  // namespace

const FamilyKeys* familyKeys(int deviceType)
{
    // A negative type or one past the table gives null; with three entries, type 3 is refused.
    if (deviceType < 0 || size_t(deviceType) >= std::size(kFamilies)) return nullptr;
    return &kFamilies[deviceType];
}

std::string findEntry(const std::string& folder, std::string_view key, EntryKind kind)
{
    std::vector<std::string> names;
    // A folder that cannot be listed gives the same empty result as a folder with no match.
    if (!kavri::package::folderEntries(folder, names)) return {};
    const std::string realFolder = kavri::package::resolvedPath(folder);
    std::string found;
    for (const std::string& name : names) {
        // The key only has to appear somewhere in the name, so several entries can match.
        if (name.find(key) == std::string::npos) continue;
        const std::string path = kavri::package::joinPath(folder, name);
        struct stat st;
        // lstat reports a link as a link, so it fails both the folder test and the file test
        // below.
        if (::lstat(path.c_str(), &st) != 0) continue;
        const bool fits = kind == EntryKind::Folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
        // Both sides are resolved, so an entry whose real path leads out of the folder is skipped.
        if (!fits || !kavri::package::pathInside(kavri::package::resolvedPath(path), realFolder)) continue;
        if (found.empty()) {
            found = path;
        } else {
            kavri::syslogMirror(LOG_INFO, "[CUdpServer] %s also matches \"%.*s\"; %s is used", path.c_str(),
                                int(key.size()), key.data(), found.c_str());
        }
    }
    return found;
}

bool isFolder(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool copyInto(const std::string& source, const std::string& folder, std::string& copied, std::string& why)
{
    // O_NOFOLLOW refuses a link as the last component, and O_NONBLOCK keeps the open of a FIFO
    // from waiting for a writer. The fstat check then refuses anything that is not a regular file.
    const kavri::UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (!from || ::fstat(from.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "cannot open " + source;
        return false;
    }
    const size_t slash = source.find_last_of('/');
    // A source without a slash is used whole as the file name.
    copied = kavri::package::joinPath(folder, slash == std::string::npos ? source : source.substr(slash + 1));
    kavri::ReplaceOptions options;
    options.mode = 0644;
    const kavri::FileResult result = kavri::replaceFile(
        copied, [&](int to) { return copyContent(from.get(), to); }, options);
    if (!result.replaced()) {
        why = result.describe();
        return false;
    }
    return true;
}

void makeOwnedFolder(const std::string& folder)
{
    kavri::makeDirectories(folder);
    // Ownership is changed only on the board. A missing account is skipped without a log, and a
    // failed chown is only logged, so callers go on in either case.
    if (!kavri::hardwareBuild()) return;
    const passwd* account = ::getpwnam(OWNER_ACCOUNT);
    if (account != nullptr && ::chown(folder.c_str(), account->pw_uid, account->pw_gid) != 0)
        kavri::syslogMirror(LOG_ERR, "[CUdpServer] cannot give %s to %s: %s", folder.c_str(), OWNER_ACCOUNT,
                            std::strerror(errno));
}

}  // namespace OrvakElec::Kavri::host_package
