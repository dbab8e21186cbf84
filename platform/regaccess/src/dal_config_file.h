// Parser of dal_config.txt (format in regaccess.h).
#pragma once

#include "dal.h"

#include <functional>
#include <istream>
#include <map>
#include <string>

namespace regaccess {

struct RoleConfig {
    std::string backend;
    std::string plugin;  // file name or resolved path
    DalConfig config;
};

struct SystemConfig {
    std::string pluginDir;
    std::map<std::string, RoleConfig> roles;  // by role name
};

using ConfigLineReporter = std::function<void(unsigned lineNumber, const std::string& why)>;

// `configDir` is the folder relative paths are taken from.
SystemConfig parseDalConfig(std::istream& in, const std::string& configDir, const ConfigLineReporter& report);

}  // namespace regaccess
