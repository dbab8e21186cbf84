/*
 * Opens the file log of module_udp_service under KAVRI_ROOT, with rotation and a once-per-second
 * flush.
 */
#include "udp_log.h"

#include "posix/files.h"
#include "sim_env/sim_env.h"

#include <cstdio>

namespace udp_service {

namespace {

constexpr long kLogFileBytes = 1048576;
constexpr int kLogFiles = 5;
constexpr int kFlushPeriodMs = 1000;

}  // namespace

bool init_udp_logger()
{
    const std::string path = kavri::builtinPath(kLogFile);
    // An empty built path, a folder that cannot be made, or any logger result other than 1 all
    // count as failure.
    if (path.empty() || !kavri::makeDirectories(kavri::folderOf(path)) ||
        logger_initFileLogger(path.c_str(), kLogFileBytes, kLogFiles, 0) != 1) {
        std::fprintf(stderr, "module_udp_service: cannot open the log file %s\n", path.c_str());
        return false;
    }
    logger_setLevel(LogLevel_DEBUG);
    logger_autoFlush(kFlushPeriodMs);
    return true;
}

}  // namespace udp_service
