#include "net_bind/net_bind.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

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

kavri::UniqueFd open_listener(const std::string& address, uint16_t port, int backlog, ListenStep& failedStep)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!address.empty() && inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        failedStep = ListenStep::Address;
        errno = EINVAL;
        return {};
    }
    kavri::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const int on = 1;
    if (!fd)
        failedStep = ListenStep::Socket;
    else if (setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        failedStep = ListenStep::Option;
    else if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        failedStep = ListenStep::Bind;
    else if (::listen(fd.get(), backlog) != 0)
        failedStep = ListenStep::Listen;
    else {
        failedStep = ListenStep::None;
        return fd;
    }
    return {};  // closing keeps errno
}

}  // namespace module_net
