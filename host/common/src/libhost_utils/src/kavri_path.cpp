#include "host_utils/kavri_path.h"

#include "sim_env/sim_env.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <pwd.h>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

// Every build without KAVRI_HARDWARE runs as the product's user, whoever starts it.
constexpr const char* kSimulatedUser = "kavri";
constexpr const char* kSimulatedHome = "/home/kavri";

// Set by CKavriPath::clear_all in a simulation build, where no home text is kept.
std::atomic<bool> g_homeForgotten{false};

// The simulated user's home under the KAVRI_ROOT of this moment (a test may set it after the
// library was loaded). The texts are kept for the life of the process, since callers hold
// the pointer; there is one per root the process has seen.
const char* simulatedHome()
{
    const std::string home = kavri::builtinPath(kSimulatedHome);
    if (home.empty()) return nullptr;
    static std::mutex lock;
    static std::set<std::string> texts;
    std::lock_guard<std::mutex> guard(lock);
    return texts.insert(home).first->c_str();
}

// Where a user's home folder lives now: below KAVRI_ROOT when set; nothing in a
// simulation build without it.
std::string mappedHome(const char* home)
{
    if (home == nullptr || *home == '\0') return std::string();
    return kavri::builtinPath(home);
}

// The process-wide home folder text behind get_kavri_home_dir_path.
struct HomeCache {
    std::mutex lock;
    char* text = nullptr;
};

HomeCache& homeCache()
{
    // The text is never freed at exit: the library's own initialiser still points at it.
    static HomeCache cache;
    return cache;
}

}  // namespace

extern "C" const char* get_kavri_home_dir_path(void)
{
    if (!kavri::hardwareBuild()) return simulatedHome();
    HomeCache& cache = homeCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    if (cache.text != nullptr) return cache.text;
    const passwd* entry = ::getpwuid(::getuid());
    const std::string home = mappedHome(entry ? entry->pw_dir : nullptr);
    if (!home.empty()) cache.text = ::strdup(home.c_str());
    return cache.text;
}

extern "C" char* get_user_home_dir(const char* user_name)
{
    if (user_name == nullptr) return nullptr;
    if (!kavri::hardwareBuild() && std::strcmp(user_name, kSimulatedUser) == 0) {
        const char* home = simulatedHome();
        return home ? ::strdup(home) : nullptr;
    }
    const long reported = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> work(reported > 0 ? static_cast<size_t>(reported) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwnam_r(user_name, &entry, work.data(), work.size(), &found) != 0 || found == nullptr) return nullptr;
    const std::string home = mappedHome(found->pw_dir);
    return home.empty() ? nullptr : ::strdup(home.c_str());
}

// Resolved when the library is loaded; shares the text of get_kavri_home_dir_path. Only the
// board build composes on it: the simulated home follows KAVRI_ROOT at each use.
const char* CKavriPath::kavri_home_dir_path = get_kavri_home_dir_path();

const char* CKavriPath::home_dir()
{
    if (kavri::hardwareBuild()) return kavri_home_dir_path;
    return g_homeForgotten ? nullptr : simulatedHome();
}

CKavriPath::CKavriPath(const char* path)
{
    if (path != nullptr) set_path(path);
}

CKavriPath::~CKavriPath()
{
    reset_path();
}

const char* CKavriPath::set_path(const char* path)
{
    reset_path();
    const char* home = home_dir();
    if (home == nullptr || path == nullptr) return nullptr;
    try {
        m_path = std::string(home) + path;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        std::perror("malloc: Unable to allocate memory");
        return nullptr;
    }
    m_composed = true;
    return m_path.c_str();
}

const char* CKavriPath::get_path() const
{
    return m_composed ? m_path.c_str() : nullptr;
}

void CKavriPath::reset_path()
{
    m_path.clear();
    m_composed = false;
}

const char* CKavriPath::get_user_name()
{
    if (!kavri::hardwareBuild()) return kSimulatedUser;
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? entry->pw_name : "";
}

void CKavriPath::clear_all()
{
    HomeCache& cache = homeCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    g_homeForgotten = true;
    kavri_home_dir_path = nullptr;
    std::free(cache.text);
    cache.text = nullptr;
}
