/*
 * Deletes the temporary files that the module's atomic writes left in its configuration folder,
 * logging each removal at INFO and each failure at WARN with its errno text. The shared
 * removeTemporaries does the scanning and is handed writtenByTheModule to recognise the module's
 * own file names.
 */
#include "setups/leftover_temporaries.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "bsp_log.h"
#include "posix/atomic_file.h"

namespace {

constexpr const char* kLogSource = "param_stash";

// The files the module itself replaces in its configuration folder.
bool writtenByTheModule(const std::string& name)
{
    static const std::string kSetupSuffix = "_db_stash.txt";
    if (name == "powerup.inf" || name == "rt_config.txt") return true;
    // Setup names are digits followed by "_db_stash.txt": "12_db_stash.txt" passes, while
    // "_db_stash.txt" alone or "a1_db_stash.txt" does not.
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
    std::vector<kavri::KeptTemporary> kept;
    const std::vector<std::string> removed = kavri::removeTemporaries(folder, writtenByTheModule, &kept);
    for (const std::string& name : removed)
        BSP_LOG(LogLevel_INFO, "removed the leftover temporary file %s/%s", folder.c_str(), name.c_str());
    for (const kavri::KeptTemporary& k : kept)
        BSP_LOG(LogLevel_WARN, "cannot remove the leftover temporary file %s/%s: %s", folder.c_str(), k.name.c_str(),
                std::strerror(k.error));
    // Files that could not be removed are logged but not counted.
    return removed.size();
}

}  // namespace bsp
