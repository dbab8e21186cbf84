/*
 * Reads the start-up settings: the configuration folder comes from the environment, the first
 * argument or a default, and the listening port and address come from the DeviceConfig singleton.
 * Both settings readers fill an out-parameter and return false only after printing the reason on
 * standard error.
 */
#include "server_settings.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "sim_env/sim_env.h"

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
    // Cleared first so that an out-of-range number shows up as ERANGE; text such as "80x", "" or
    // "0" fails the end check or the range check instead.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 65535) {
        std::fprintf(stderr, "[ERROR]: the SCPI port of the device configuration is not a port number: \"%s\"\n", text);
        return false;
    }
    port = static_cast<uint16_t>(value);
    return true;
}

bool listening_address(std::string& address)
{
    address.clear();
    if (!kavri::simulationMode()) return true;
    const char* text = DeviceConfig::getInstance()->getValue(KEY_UIP);
    in_addr parsed{};
    // Only IPv4 text is accepted, since inet_pton is called with AF_INET.
    if (text == nullptr || inet_pton(AF_INET, text, &parsed) != 1) {
        std::fprintf(stderr,
                     "[ERROR]: simulation listens on the USB link address of the device configuration, "
                     "which is %s%s%s\n",
                     text ? "not an IPv4 address: \"" : "not set", text ? text : "", text ? "\"" : "");
        return false;
    }
    address = text;
    return true;
}

}  // namespace module_server
