/*
 * Keeps the simulated board's per-unit service state in small files, and judges whether KAVRI_ROOT
 * and a given path stay inside the resolved simulation root. Unit state is read with a 31-byte cap
 * and written by replacing the whole file. insideRoot resolves the path's folder with realpath
 * and, when asked, the existing last name too. It then compares the result with the resolved root
 * as the root itself or a prefix followed by a slash.
 */
#include "sim_board.h"

#include "posix/atomic_file.h"
#include "posix/files.h"
#include "sim_env/sim_env.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

namespace kavri::detail {

namespace {

constexpr const char* kUnitStateFolder = "/var/lib/kavri-sim/units";

std::string unitStatePath(const std::string& unit)
{
    return builtinPath(std::string(kUnitStateFolder) + "/" + unit);
}

std::string resolvedFolder(const std::string& folder)
{
    char resolved[PATH_MAX];
    // realpath fails on a missing folder or any other error, and the empty result is then judged
    // as outside by every caller.
    if (!::realpath(folder.c_str(), resolved)) return {};
    return resolved;
}

}  // namespace

bool usableRoot()
{
    const std::string root = kavriRoot();
    if (root.empty()) return false;
    const std::string resolved = resolvedFolder(root);
    // Resolving catches a root such as "/tmp/.." or a link to "/", which a plain text check would
    // let through.
    return !resolved.empty() && resolved != "/";
}

std::string simulatedUnitState(const std::string& unit)
{
    const std::string path = unitStatePath(unit);
    std::string state;
    // A missing file, a read error or a link in the last name (O_NOFOLLOW) all read as "inactive".
    if (path.empty() || !readFile(path, state, 31, O_NOFOLLOW | O_NONBLOCK).ok()) return "inactive";
    // Only a leading "active" counts, so "active\n" gives "active" and "inactive\n" or any other
    // text gives "inactive".
    return state.rfind("active", 0) == 0 ? "active" : "inactive";
}

bool setSimulatedUnitState(const std::string& unit, const std::string& state)
{
    const std::string path = unitStatePath(unit);
    // The unit folder has to exist before the replacement can be written into it.
    if (path.empty() || !makeDirectories(folderOf(path))) return false;
    // Replaced through a temporary so a concurrent reader sees the old or the new state.
    const std::string line = state + "\n";
    ReplaceOptions options;
    options.mode = 0600;
    return replaceFile(path, line.data(), line.size(), options).replaced();
}

bool insideRoot(const std::string& path, bool followLastName)
{
    const std::string root = kavriRoot();
    if (root.empty() || path.empty()) return false;
    const std::string rootResolved = resolvedFolder(root);
    if (rootResolved.empty() || rootResolved == "/") return false;
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    const std::string folder = folderOf(trimmed);
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    // "." and ".." would escape a check on the folder alone: "/r/.." has the folder "/r", which is
    // inside, but it names the parent of the root.
    if (name.empty() || name == "." || name == "..") return false;
    const auto inside = [&rootResolved](const std::string& resolved) {
        // The added slash keeps "/r2/x" from counting as inside "/r".
        return !resolved.empty() && (resolved == rootResolved || resolved.rfind(rootResolved + "/", 0) == 0);
    };
    if (!inside(resolvedFolder(folder))) return false;
    struct stat info {};
    // lstat only tests that the last name exists without following it. A name still to be created
    // passes on its folder alone, while an existing link leading out fails once resolved.
    if (followLastName && ::lstat(trimmed.c_str(), &info) == 0) return inside(resolvedFolder(trimmed));
    return true;
}

}  // namespace kavri::detail
