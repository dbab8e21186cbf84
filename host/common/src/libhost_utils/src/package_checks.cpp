// Names inside a package are hostile: nothing here runs a shell or follows a link the package
// brought, and every search stays inside the folder it was given.
#include "host_utils/package_checks.h"

#include "host_utils/kavri_fs_utils.h"
#include "shellcmd/run_command.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>

namespace kavri::package {

namespace {

// A listing longer than this is refused rather than checked in part.
constexpr size_t kMaxListing = 16 * 1024 * 1024;
// Deeper trees than any release are refused rather than walked.
constexpr int kMaxDepth = 64;

// Deleter for unique_ptr, so the folder handle is closed on every return of folderEntries.
struct FolderCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// tar with the options of the rules, then `tail`.
std::vector<std::string> tarCommand(const UnpackRules& rules, std::vector<std::string> tail)
{
    // -z goes before the tail, so listing and extracting use the same decoding options.
    std::vector<std::string> argv{"tar"};
    if (rules.gzipOnly) argv.push_back("-z");
    argv.insert(argv.end(), tail.begin(), tail.end());
    return argv;
}

bool listing(const std::string& archive, const UnpackRules& rules, bool verbose, std::string& text, std::string& why)
{
    std::vector<std::string> options{"-t", "-f", archive};
    // One line per member whatever its name holds.
    if (verbose) options.insert(options.begin(), {"-v", "--quoting-style=escape"});
    // Output is captured up to kMaxListing bytes, and a nonzero status fails the check before any
    // line is looked at.
    const int status = runCommandWithin(tarCommand(rules, options), rules.childLimit, &text, kMaxListing);
    if (status != 0) {
        why = "the archive does not list cleanly (tar status " + std::to_string(status) + ")";
        return false;
    }
    // A capture that reached the cap may have been cut, so reaching it is refused rather than
    // taken as the full list.
    if (text.size() >= kMaxListing) {
        why = "the archive's listing is too long";
        return false;
    }
    return true;
}

// Without links inside, only files and folders may be members: the verbose listing starts each
// line with the member's type ('-' a file, 'd' a folder, 'l' a link, 'h' a hard link, ...).
bool onlyFilesAndFolders(const std::string& archive, const UnpackRules& rules, std::string& why)
{
    std::string text;
    if (!listing(archive, rules, true, text, why)) return false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.front() == '-' || line.front() == 'd') continue;
        why = "member \"" + line + "\" is not a file or a folder";
        return false;
    }
    return true;
}

// The member names of the archive; false (with `why`) when it does not list cleanly or a
// name is refused. `tops` receives the first part of every name.
bool listArchive(const std::string& archive, const UnpackRules& rules, std::set<std::string>& tops, std::string& why)
{
    std::string text;
    if (!listing(archive, rules, false, text, why)) return false;
    std::istringstream lines(text);
    for (std::string member; std::getline(lines, member);) {
        if (member.empty()) continue;
        // Escape is checked on every name as it is read, so one bad member refuses the whole
        // archive.
        if (memberEscapes(member)) {
            why = "member \"" + member + "\" would land outside the folder";
            return false;
        }
        // Leading "./" pairs are dropped before the first part is taken. "././pkg/bin/tool" gives
        // "pkg". "notes.txt" has no slash, so find gives npos and the whole name is kept. "./"
        // alone gives an empty top, which is not kept.
        size_t start = 0;
        while (member.compare(start, 2, "./") == 0) start += 2;
        std::string top = member.substr(start, member.find('/', start) - start);
        if (top != "." && !top.empty()) tops.insert(std::move(top));
    }
    // The type check needs a second, verbose listing, and it runs only when links inside the
    // package are not allowed.
    return rules.linksInside || onlyFilesAndFolders(archive, rules, why);
}

// Walks one folder level with lstat, so no link is followed. It refuses set-id bits, devices,
// FIFOs, sockets, hard-linked files and, unless allowed, links; an allowed link must resolve
// strictly below realRoot. The first refusal stops the whole walk and fills why.
bool checkBelow(const std::string& folder, const std::string& realRoot, int depth, bool linksInside, std::string& why)
{
    // The root is depth 0, so a folder at depth 65 is refused.
    if (depth > kMaxDepth) {
        why = "the tree is deeper than " + std::to_string(kMaxDepth) + " folders at " + folder;
        return false;
    }
    std::vector<std::string> names;
    if (!folderEntries(folder, names)) {
        why = "cannot read " + folder;
        return false;
    }
    for (const std::string& name : names) {
        const std::string path = joinPath(folder, name);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            why = "cannot examine " + path;
            return false;
        }
        // Set-id bits are refused on every kind of entry, before its type is looked at.
        if ((st.st_mode & (S_ISUID | S_ISGID)) != 0) {
            why = path + " has a set-uid or set-gid bit";
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            if (!linksInside) {
                why = path + " is a link";
                return false;
            }
            // resolvedPath gives an empty string for a link whose target is missing, and
            // pathInside refuses an empty path, so dangling links are refused too.
            if (!pathInside(resolvedPath(path), realRoot)) {
                why = "link " + path + " leads out of the package";
                return false;
            }
        } else if (S_ISDIR(st.st_mode)) {
            if (!checkBelow(path, realRoot, depth + 1, linksInside, why)) return false;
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

}  // namespace

bool memberEscapes(const std::string& member)
{
    // Absolute names and any ".." part escape: "a/../b" escapes, while "a..b" and "a//b" do not.
    if (!member.empty() && member.front() == '/') return true;
    std::istringstream parts(member);
    for (std::string part; std::getline(parts, part, '/');)
        if (part == "..") return true;
    return false;
}

bool unpackArchive(const std::string& archive, const std::string& folder, std::string& why, const UnpackRules& rules)
{
    std::vector<std::string> unpacked;
    // The list of unpacked paths is used for cleanup inside the call and then discarded.
    return unpackArchive(archive, folder, unpacked, why, rules);
}

bool unpackArchive(const std::string& archive, const std::string& folder, std::vector<std::string>& unpacked,
                   std::string& why, const UnpackRules& rules)
{
    // Listing runs first, so an archive refused there is never extracted and unpacked is left as
    // it was.
    std::set<std::string> tops;
    if (!listArchive(archive, rules, tops, why)) return false;
    unpacked.clear();
    // The tops are recorded before extraction, so a failed tar or tree check can remove what was
    // written. With folder "/stage" and top "pkg", "/stage/pkg" is removed.
    for (const std::string& top : tops) unpacked.push_back(joinPath(folder, top));
    // Extracted entries get the running user as owner, and permissions filtered by the umask
    // rather than those stored in the archive.
    const int status = runCommandWithin(
        tarCommand(rules, {"-x", "--no-same-owner", "--no-same-permissions", "-f", archive, "-C", folder}),
        rules.childLimit, nullptr);
    if (status != 0) {
        why = "tar failed with status " + std::to_string(status);
    } else if (checkTree(folder, why, rules.linksInside)) {
        return true;
    }
    removeUnpacked(unpacked);
    return false;
}

void removeUnpacked(const std::vector<std::string>& unpacked)
{
    for (const std::string& path : unpacked) removeTree(path);
}

bool checkTree(const std::string& folder, std::string& why, bool linksInside)
{
    const std::string realRoot = resolvedPath(folder);
    if (realRoot.empty()) {
        why = "cannot resolve " + folder;
        return false;
    }
    return checkBelow(folder, realRoot, 0, linksInside, why);
}

void removeTree(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
    // Because of lstat, a link is unlinked itself and its target is left alone. A path that no
    // longer exists is ignored. A folder is removed only when emptying it reported 0.
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(path.c_str());
    } else if (KavriFSUtils::getInstance()->delete_files_in_dir(path.c_str()) == 0) {
        ::rmdir(path.c_str());
    }
}

bool folderEntries(const std::string& folder, std::vector<std::string>& names)
{
    const std::unique_ptr<DIR, FolderCloser> dir(::opendir(folder.c_str()));
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        // Names are appended to what names already holds and then sorted, so walks visit entries
        // in byte order and report the same first refusal each time.
        if (name != "." && name != "..") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return true;
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    // "/pkg/" and "/pkg" both join with "bin" to "/pkg/bin".
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string resolvedPath(const std::string& path)
{
    char resolved[PATH_MAX];
    // realpath resolves every link and dot part. A missing path or any other failure gives an
    // empty string, which pathInside treats as outside.
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool pathInside(const std::string& path, const std::string& realFolder)
{
    // Only strict descendants count. With "/pkg", "/pkg/a" is inside, while "/pkg" itself and
    // "/pkgx" are not. With "/", the slash test is met by the folder's own last character.
    return !realFolder.empty() && path.size() > realFolder.size() &&
           path.compare(0, realFolder.size(), realFolder) == 0 &&
           (realFolder.back() == '/' || path[realFolder.size()] == '/');
}

}  // namespace kavri::package
