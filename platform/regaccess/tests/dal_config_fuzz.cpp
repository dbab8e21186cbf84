// Fuzz target: the dal_config.txt parser over arbitrary text.
#include "dal_config_file.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

// Traps on broken invariants: an empty reason, a role other than Master or Slave, an empty backend
// or plugin, or an unterminated hostStr.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const regaccess::SystemConfig config = regaccess::parseDalConfig(in, "/conf", [](unsigned, const std::string& why) {
        if (why.empty()) __builtin_trap();
    });
    for (const auto& [name, role] : config.roles) {
        if ((name != "Master" && name != "Slave") || role.backend.empty() || role.plugin.empty() ||
            role.config.hostStr[sizeof role.config.hostStr - 1] != '\0')
            __builtin_trap();
    }
    return 0;
}
