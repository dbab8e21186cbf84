// A host package comes from any peer of the maintenance port, so every name inside it is
// treated as hostile: archives are listed before they are unpacked, the unpacked tree is
// walked without following links, and searches never leave the unpacked folder.
#include "HostPackage.h"

#include "host_utils/kavri_fs_utils.h"

#include "posix/atomic_file.h"
#include "posix/files.h"
#include "posix/full_io.h"
#include "posix/unique_fd.h"
#include "shellcmd/run_command.h"
#include "sim_env/sim_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

namespace OrvakElec::Kavri::host_package {

namespace {

// A row's index is the device type familyKeys takes, so the order is fixed: type 0 gets
// "Kavri_Portable_FW" and "portable_fw".
constexpr FamilyKeys kFamilies[] = {
    {"Kavri_Portable_FW", "portable_fw"},  // PortableDevice
    {"Kavri_Benchtop_FW", "benchtop_fw"},  // BenchtopDevice
    {"Kavri_Qtw4000_FW", "qtw4000_fw"},    // Qtw4000Device
};
// A listing longer than this is refused rather than checked in part.
constexpr size_t kMaxListing = 16 * 1024 * 1024;
// Deeper trees than any release are refused rather than walked.
constexpr int kMaxDepth = 64;
constexpr size_t kCopyChunk = 64 * 1024;

// The entries of a folder in name order, without "." and ".."; false when it cannot be read.
bool entriesOf(const std::string& folder, std::vector<std::string>& names)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    // readdir gives no order. Sorting by bytes makes walks and searches repeatable and sets
    // findEntry's first match: "Kavri_Portable_FW_1" comes before "Kavri_Portable_FW_10", which
    // comes before "Kavri_Portable_FW_2".
    std::sort(names.begin(), names.end());
    return true;
}

std::string joined(const std::string& folder, const std::string& name)
{
    // "out" or "out/" with "a" both give "out/a"; an empty folder gives "/a".
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    // realpath fails for a path that does not exist, such as a dangling link, and the empty answer
    // is inside no folder.
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool inside(const std::string& path, const std::string& realFolder)
{
    // Strictly below: "/r/ab" is not inside "/r/a", "/r/a" is not inside itself, and an empty
    // (unresolved) folder contains nothing.
    return !realFolder.empty() && path.size() > realFolder.size() &&
           path.compare(0, realFolder.size(), realFolder) == 0 &&
           (realFolder.back() == '/' || path[realFolder.size()] == '/');
}

// A member name that would land outside the folder it is unpacked into.
bool escapes(const std::string& member)
{
    // A leading slash, or a ".." part anywhere as in "a/../../x", refuses the name; a part such as
    // "..x" is an ordinary name.
    if (!member.empty() && member.front() == '/') return true;
    std::istringstream parts(member);
    for (std::string part; std::getline(parts, part, '/');)
        if (part == "..") return true;
    return false;
}

// The member names of the archive; false (with `why`) when it does not list cleanly or a
// name is refused. `tops` receives the first part of every name.
bool listArchive(const std::string& archive, std::set<std::string>& tops, std::string& why)
{
    std::string listing;
    const int status = kavri::runCommand({"tar", "-tf", archive}, &listing, kMaxListing);
    if (status != 0) {
        why = "the archive does not list cleanly (tar status " + std::to_string(status) + ")";
        return false;
    }
    // Reaching the bound counts too, as output that fills it may have been cut there.
    if (listing.size() >= kMaxListing) {
        why = "the archive's listing is too long";
        return false;
    }
    std::istringstream lines(listing);
    for (std::string member; std::getline(lines, member);) {
        if (member.empty()) continue;
        if (escapes(member)) {
            why = "member \"" + member + "\" would land outside the folder";
            return false;
        }
        // Leading "./" parts are skipped, so "./Kavri_Portable_FW_1/patch/x" gives the top
        // "Kavri_Portable_FW_1". A slash-free "file" is kept whole, since find yields npos. "."
        // and "./" leave nothing to keep, so the destination itself never becomes a top.
        size_t start = 0;
        while (member.compare(start, 2, "./") == 0) start += 2;
        std::string top = member.substr(start, member.find('/', start) - start);
        if (top != "." && !top.empty()) tops.insert(std::move(top));
    }
    return true;
}

// Removes a tree without following links.
void removeTree(const std::string& path)
{
    struct stat st;
    // lstat, so a link is removed as itself and its target is untouched; a folder is removed only
    // when KavriFSUtils reports 0 for emptying it.
    if (::lstat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(path.c_str());
    } else if (KavriFSUtils::getInstance()->delete_files_in_dir(path.c_str()) == 0) {
        ::rmdir(path.c_str());
    }
}

bool checkBelow(const std::string& folder, const std::string& realRoot, int depth, std::string& why)
{
    // The root is depth 0, so folders down to 64 levels below it are walked; one deeper refuses
    // the tree.
    if (depth > kMaxDepth) {
        why = "the tree is deeper than " + std::to_string(kMaxDepth) + " folders at " + folder;
        return false;
    }
    std::vector<std::string> names;
    if (!entriesOf(folder, names)) {
        why = "cannot read " + folder;
        return false;
    }
    for (const std::string& name : names) {
        const std::string path = joined(folder, name);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            why = "cannot examine " + path;
            return false;
        }
        // Checked before the kind, so a set-gid folder is refused as well as a set-uid file.
        if ((st.st_mode & (S_ISUID | S_ISGID)) != 0) {
            why = path + " has a set-uid or set-gid bit";
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            // A link is never walked. Its resolved target must lie strictly below the root, so a
            // dangling link fails, as does one to "/etc" or a ".." link in a folder just below the
            // root, which resolves to the root itself.
            if (!inside(realPath(path), realRoot)) {
                why = "link " + path + " leads out of the package";
                return false;
            }
        } else if (S_ISDIR(st.st_mode)) {
            if (!checkBelow(path, realRoot, depth + 1, why)) return false;
        } else if (!S_ISREG(st.st_mode)) {
            why = path + " is a device, FIFO or socket";
            return false;
        } else if (st.st_nlink > 1) {
            why = path + " is a hard link";
            return false;
        }
    }
    return true;
}

// A count short of a chunk ends the copy. A 204807-byte file goes as three 65536-byte chunks and a
// last one of 8199, while a file of exactly 65536 bytes needs a second read that returns 0 and
// writes nothing.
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
    // The sign test comes first, so the cast cannot turn -1 into a huge index; 3 and above are
    // past the three rows.
    if (deviceType < 0 || size_t(deviceType) >= std::size(kFamilies)) return nullptr;
    return &kFamilies[deviceType];
}

bool checkTree(const std::string& folder, std::string& why)
{
    // Resolved once, so links are judged against the real location even when `folder` is reached
    // through a link.
    const std::string realRoot = realPath(folder);
    if (realRoot.empty()) {
        why = "cannot resolve " + folder;
        return false;
    }
    return checkBelow(folder, realRoot, 0, why);
}

bool unpackArchive(const std::string& archive, const std::string& folder, std::string& why)
{
    std::vector<std::string> unpacked;
    return unpackArchive(archive, folder, unpacked, why);
}

bool unpackArchive(const std::string& archive, const std::string& folder, std::vector<std::string>& unpacked,
                   std::string& why)
{
    std::set<std::string> tops;
    // A refused listing returns before `unpacked` is cleared and before tar extracts anything.
    if (!listArchive(archive, tops, why)) return false;
    unpacked.clear();
    for (const std::string& top : tops) unpacked.push_back(joined(folder, top));
    // These options give the files to the unpacking account and its umask, not to the archive's
    // owners and mode bits.
    const int status = kavri::runCommand(
        {"tar", "-x", "--no-same-owner", "--no-same-permissions", "-f", archive, "-C", folder}, nullptr);
    if (status != 0) {
        why = "tar failed with status " + std::to_string(status);
    } else if (checkTree(folder, why)) {
        return true;
    }
    removeUnpacked(unpacked);
    return false;
}

void removeUnpacked(const std::vector<std::string>& unpacked)
{
    for (const std::string& path : unpacked) removeTree(path);
}

std::string findEntry(const std::string& folder, std::string_view key, EntryKind kind)
{
    std::vector<std::string> names;
    if (!entriesOf(folder, names)) return {};
    const std::string realFolder = realPath(folder);
    std::string found;
    for (const std::string& name : names) {
        if (name.find(key) == std::string::npos) continue;
        const std::string path = joined(folder, name);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        // lstat reports a link as a link, so a link fits neither kind; when the folder cannot be
        // resolved, inside() drops every entry.
        const bool fits = kind == EntryKind::Folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
        if (!fits || !inside(realPath(path), realFolder)) continue;
        // The first match in name order wins; later ones are only logged.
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
    // O_NOFOLLOW refuses a link as the source, O_NONBLOCK keeps a FIFO's open from waiting for a
    // writer, and fstat checks the opened file itself.
    const kavri::UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (!from || ::fstat(from.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "cannot open " + source;
        return false;
    }
    const size_t slash = source.find_last_of('/');
    copied = joined(folder, slash == std::string::npos ? source : source.substr(slash + 1));
    kavri::ReplaceOptions options;
    options.mode = 0644;
    const kavri::FileResult result = kavri::replaceFile(
        copied, [&](int to) { return copyContent(from.get(), to); }, options);
    // `copied` keeps the target path even when the replace fails.
    if (!result.replaced()) {
        why = result.describe();
        return false;
    }
    return true;
}

void makeOwnedFolder(const std::string& folder)
{
    kavri::makeDirectories(folder);
    // Only the board build changes the owner. An unknown account is skipped and a failed chown is
    // only logged, so the caller learns nothing either way.
    if (!kavri::hardwareBuild()) return;
    const passwd* account = ::getpwnam(OWNER_ACCOUNT);
    if (account != nullptr && ::chown(folder.c_str(), account->pw_uid, account->pw_gid) != 0)
        kavri::syslogMirror(LOG_ERR, "[CUdpServer] cannot give %s to %s: %s", folder.c_str(), OWNER_ACCOUNT,
                            std::strerror(errno));
}

}  // namespace OrvakElec::Kavri::host_package
