// The command line of module_udp_service: [-s | --simulation] [flash.inf path].
#pragma once

#include <string>

namespace udp_service {

// Where flash.inf is without an argument (taken under KAVRI_ROOT).
constexpr const char* kDefaultFlashInf = "/usr/local/kavri/conf/flash.inf";

struct ServiceOptions {
    bool simulation = false;
    std::string flashInfPath;
    // The flash.inf path up to its last "/" (empty when it has none): dal_config.txt is there.
    std::string configFolder;
};

// Every "-s" or "--simulation" sets simulation mode, as KAVRI_SIMULATION=1 does; the last
// other argument is the flash.inf path.
ServiceOptions parseCommandLine(int argc, const char* const* argv);

std::string configurationFolder(const std::string& flashInfPath);

}  // namespace udp_service
