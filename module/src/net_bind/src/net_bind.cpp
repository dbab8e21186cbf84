/*
 * Decides the address the module's servers bind to. The function always clears its output first.
 * Only in simulation does it read the USB link address from the device configuration, and it
 * accepts that address only when it parses as a dotted IPv4 address.
 */
#include "net_bind/net_bind.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdio>

#include "DeviceConfig.h"
#include "sim_env/sim_env.h"

namespace module_net {

bool listening_address(std::string& address)
{
    address.clear();
    if (!kavri::simulationMode()) return true;
    const char* text = DeviceConfig::getInstance()->getValue(KEY_UIP);
    in_addr parsed{};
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

}  // namespace module_net
