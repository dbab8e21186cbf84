/*
 * Process-wide registry that reads a role configuration file, maps back-end names to factories and
 * builds devices, loading plug-in shared libraries when a back end is not yet registered. The C
 * entry points at the end forward to one function-local static DalSystem. DAL_ConfigureSystem must
 * succeed before DAL_Open can find any role. configure swaps in the new configuration under the
 * mutex only when at least one role line parsed. open copies the role under the lock, then tries a
 * registered factory, else loads the role's plug-in, which either registers itself through its
 * DAL_Register<Backend>Backend function or exports DAL_CreatePlugin.
 */
#include "regaccess.h"

#include "dal_config_file.h"
#include "posix/files.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Every failure in this file is reported here on stderr, and the caller then returns an error code
// or null.
void complain(const std::string& text)
{
    std::fprintf(stderr, "[regaccess] %s\n", text.c_str());
}

// Relative paths in the file are taken from its folder, made absolute once so that
// a later change of the working folder does not move them.
std::string absoluteFolderOf(const std::string& path)
{
    const std::string folder = kavri::folderOf(path);
    char resolved[PATH_MAX];
    // When realpath fails, for instance because the folder does not exist, the folder is returned
    // as given, possibly still relative.
    if (realpath(folder.c_str(), resolved)) return resolved;
    return folder;
}

// The folder this library was loaded from: the plug-ins are installed beside it.
std::string libraryFolder()
{
    Dl_info info{};
    // dladdr on the address of DAL_Open gives the path of the shared object holding this code. An
    // empty result makes loadPlugin skip the candidate beside this library.
    if (dladdr(reinterpret_cast<void*>(&DAL_Open), &info) == 0 || !info.dli_fname) return std::string();
    return absoluteFolderOf(info.dli_fname);
}

std::string registrationSymbol(const std::string& backend)
{
    std::string name = backend;
    // Only the first letter is upper-cased: "memory" gives "DAL_RegisterMemoryBackend" and "spi"
    // gives "DAL_RegisterSpiBackend".
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return "DAL_Register" + name + "Backend";
}

class DalSystem {
public:
    static DalSystem& getInstance()
    {
        static DalSystem instance;
        return instance;
    }

    int configure(const char* path)
    {
        if (!path || !*path) return DAL_ERR_INVALID_ARG;
        std::ifstream in(path);
        if (!in) {
            complain(std::string("cannot read ") + path);
            return DAL_ERR_GENERAL;
        }
        const std::string file(path);
        regaccess::SystemConfig config =
            regaccess::parseDalConfig(in, absoluteFolderOf(file), [&file](unsigned line, const std::string& why) {
                complain(file + ":" + std::to_string(line) + ": " + why + "; line skipped");
            });
        // A file with no usable role line leaves the earlier configuration in place.
        if (config.roles.empty()) {
            complain(file + ": no valid role line (e.g. \"Master backend=memory\")");
            return DAL_ERR_GENERAL;
        }
        // Only the swap is locked; the file is read and parsed before the lock is taken.
        std::lock_guard<std::mutex> guard(m_lock);
        m_config = std::move(config);
        return DAL_OK;
    }

    DalDevice* open(const char* roleName)
    {
        if (!roleName) {
            complain("no role name");
            return nullptr;
        }
        // Copies are taken under the lock, so a concurrent configure cannot change them while the
        // plug-in is loaded without the lock.
        regaccess::RoleConfig role;
        std::string pluginDir;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto it = m_config.roles.find(roleName);
            if (it == m_config.roles.end()) {
                complain(std::string("role '") + roleName + "' is not configured");
                return nullptr;
            }
            role = it->second;
            pluginDir = m_config.pluginDir;
        }
        // findFactory takes m_lock itself and std::mutex is not recursive, so this call must stay
        // outside the locked block above.
        DalBackendFactory factory = findFactory(role.backend);
        if (!factory) factory = loadPlugin(role, pluginDir);
        if (!factory) return nullptr;
        DalDevice* device = factory(&role.config);
        if (!device) complain("back end '" + role.backend + "' could not build the " + roleName + " device");
        return device;
    }

    int registerBackend(const char* name, DalBackendFactory factory)
    {
        if (!name || !*name || !factory) return DAL_ERR_INVALID_ARG;
        std::lock_guard<std::mutex> guard(m_lock);
        // A second registration under the same name replaces the first.
        m_factories[name] = factory;
        return DAL_OK;
    }

private:
    DalBackendFactory findFactory(const std::string& backend)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_factories.find(backend);
        return it == m_factories.end() ? nullptr : it->second;
    }

    // Plug-ins stay loaded for the life of the process: their devices may outlive any
    // configuration.
    DalBackendFactory loadPlugin(const regaccess::RoleConfig& role, const std::string& pluginDir)
    {
        std::vector<std::string> candidates;
        // A plug-in name holding '/' is used as it stands. A bare file name is tried in plugin_dir
        // first, then beside this library.
        if (role.plugin.find('/') != std::string::npos) {
            candidates.push_back(role.plugin);
        } else {
            if (!pluginDir.empty()) candidates.push_back(pluginDir + "/" + role.plugin);
            const std::string own = libraryFolder();
            if (!own.empty()) candidates.push_back(own + "/" + role.plugin);
        }
        void* handle = nullptr;
        std::string errors;
        for (const std::string& candidate : candidates) {
            // RTLD_NOW makes unresolved symbols fail here rather than at first call. RTLD_LOCAL
            // keeps the plug-in's symbols out of the global scope, so they are looked up through
            // this handle.
            handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle) break;
            const char* error = dlerror();
            // Each failed candidate adds one line, so the final message lists every attempt.
            errors += std::string("\n  ") + (error ? error : candidate);
        }
        if (!handle) {
            complain("cannot load plug-in " + role.plugin + " of back end '" + role.backend + "':" + errors);
            return nullptr;
        }
        using Registration = int (*)();
        const std::string symbol = registrationSymbol(role.backend);
        // The registration function is expected to call DAL_RegisterBackend. The factory is looked
        // up again whatever rc was, so a registration that reports failure but did register still
        // works.
        if (auto registration = reinterpret_cast<Registration>(dlsym(handle, symbol.c_str()))) {
            const int rc = registration();
            if (rc != DAL_OK) complain(symbol + " of " + role.plugin + " failed with " + std::to_string(rc));
            if (DalBackendFactory factory = findFactory(role.backend)) return factory;
        }
        // In the fallback, DAL_CreatePlugin itself becomes the factory. It is registered under the
        // role's back-end name so later opens find it without dlopen.
        auto create = reinterpret_cast<DalBackendFactory>(dlsym(handle, "DAL_CreatePlugin"));
        if (!create) {
            complain(role.plugin + " registers no back end '" + role.backend + "' and has no DAL_CreatePlugin");
            return nullptr;
        }
        registerBackend(role.backend.c_str(), create);
        return create;
    }

    std::mutex m_lock;
    regaccess::SystemConfig m_config;
    std::map<std::string, DalBackendFactory> m_factories;
};

}  // namespace

extern "C" int DAL_ConfigureSystem(const char* path)
{
    return DalSystem::getInstance().configure(path);
}

// flags is accepted but not used.
extern "C" DalDevice* DAL_Open(const char* roleName, int flags)
{
    (void)flags;
    return DalSystem::getInstance().open(roleName);
}

extern "C" int DAL_RegisterBackend(const char* name, DalBackendFactory factory)
{
    return DalSystem::getInstance().registerBackend(name, factory);
}
