// Logging of module_udp_service: every line goes to the module logger under the source name
// "udp_service".
#pragma once

#include "logger.h"

#define UDP_LOG(level, ...) logger_log((level), "udp_service", __LINE__, __VA_ARGS__)

namespace udp_service {

// The service's log file, taken under KAVRI_ROOT.
constexpr const char* kLogFile = "/tmp/zrx_udp_service.log";

// Opens the log file (1 MiB, 5 files, every level from debug, flushed every second); the
// logger refuses a link or anything but a regular file there. False when it cannot be
// opened: the service then runs without a log.
bool init_udp_logger();

}  // namespace udp_service
