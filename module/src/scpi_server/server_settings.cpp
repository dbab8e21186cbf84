/*
 * Picks where the configuration is read from (the KAVRIX_PATH environment variable, then the first
 * argument, then a fixed folder) and reads the SCPI port from the device configuration, using the
 * default port only when none is stored.
 */
#include "server_settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace module_server {

std::string configuration_folder(int argc, char** argv)
{
    if (const char* fromEnvironment = std::getenv("KAVRIX_PATH")) return fromEnvironment;
    if (argc > 1 && argv[1] != nullptr) return argv[1];
    return "./conf";
}

bool listening_port(uint16_t& port)
{
    const char* text = DeviceConfig::getInstance()->getValue(KEY_PORT);
    if (text == nullptr) {
        port = kDefaultPort;
        return true;
    }
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Only a whole decimal number from 1 to 65535 passes: "80x" stops strtol early, so *end is 'x'
    // and it fails; "70000" parses but fails the range check.
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 65535) {
        std::fprintf(stderr, "[ERROR]: the SCPI port of the device configuration is not a port number: \"%s\"\n", text);
        return false;
    }
    port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace module_server
