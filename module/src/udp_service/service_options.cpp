/*
 * Builds the service options from argv, seeding simulation from kavri::simulationMode() and
 * deriving the configuration folder from the flash.inf path.
 */
#include "service_options.h"

#include "sim_env/sim_env.h"

#include <cstring>

namespace udp_service {

ServiceOptions parseCommandLine(int argc, const char* const* argv)
{
    ServiceOptions options;
    options.simulation = kavri::simulationMode();
    for (int i = 1; i < argc; ++i) {
        // Only these two exact spellings count; "--sim" is taken as a path.
        if (std::strcmp(argv[i], "-s") == 0 || std::strcmp(argv[i], "--simulation") == 0)
            options.simulation = true;
        else
            options.flashInfPath = argv[i];
    }
    if (options.flashInfPath.empty()) options.flashInfPath = kavri::builtinPath(kDefaultFlashInf);
    options.configFolder = configurationFolder(options.flashInfPath);
    return options;
}

std::string configurationFolder(const std::string& flashInfPath)
{
    const size_t slash = flashInfPath.rfind('/');
    // "/flash.inf" has its slash at 0 and gives an empty folder, the same as "b.inf", which has no
    // slash at all.
    return slash == std::string::npos ? std::string() : flashInfPath.substr(0, slash);
}

}  // namespace udp_service
