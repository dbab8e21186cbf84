#include "sim_board.h"

#include "sim_env/atomic_file.h"
#include "sim_env/sim_env.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    if (!::realpath(folder.c_str(), resolved)) return {};
    return resolved;
}

}  // namespace

bool usableRoot()
{
    const std::string root = kavriRoot();
    if (root.empty()) return false;
    const std::string resolved = resolvedFolder(root);
    return !resolved.empty() && resolved != "/";
}

bool injectedFailure(const std::string& action, const std::string& detail)
{
    const char* list = std::getenv("KAVRI_SIM_FAIL");
    if (!list) return false;
    const std::string wantedDetail = action + ":" + detail;
    std::string entries(list);
    size_t start = 0;
    while (start <= entries.size()) {
        size_t comma = entries.find(',', start);
        if (comma == std::string::npos) comma = entries.size();
        std::string entry = entries.substr(start, comma - start);
        while (!entry.empty() && entry.front() == ' ') entry.erase(entry.begin());
        while (!entry.empty() && entry.back() == ' ') entry.pop_back();
        if (entry == action || (!detail.empty() && entry == wantedDetail)) return true;
        start = comma + 1;
    }
    return false;
}

std::string simulatedUnitState(const std::string& unit)
{
    const std::string path = unitStatePath(unit);
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "inactive";
    char text[32] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    const std::string state = got > 0 ? std::string(text, static_cast<size_t>(got)) : std::string();
    return state.rfind("active", 0) == 0 ? "active" : "inactive";
}

bool setSimulatedUnitState(const std::string& unit, const std::string& state)
{
    const std::string path = unitStatePath(unit);
    if (path.empty() || !makeDirectories(path.substr(0, path.rfind('/')))) return false;
    // Replaced through a temporary so a concurrent reader sees the old or the new state.
    const std::string line = state + "\n";
    kavri::AtomicFileOptions options;
    options.mode = 0600;
    return writeFileAtomically(path, line.data(), line.size(), options).replaced();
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
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : trimmed.substr(0, slash));
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return false;
    const auto inside = [&rootResolved](const std::string& resolved) {
        return !resolved.empty() && (resolved == rootResolved || resolved.rfind(rootResolved + "/", 0) == 0);
    };
    if (!inside(resolvedFolder(folder))) return false;
    struct stat info {};
    if (followLastName && ::lstat(trimmed.c_str(), &info) == 0) return inside(resolvedFolder(trimmed));
    return true;
}

}  // namespace kavri::detail
